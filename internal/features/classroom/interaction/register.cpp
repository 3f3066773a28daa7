/*
 * Binds the hand raise and flower endpoints to one shared handler. Lists go to lesson_readers,
 * resolving and awarding to teachers, and the device's own calls to terminal, whose paths carry no
 * lesson id.
 */
#include <memory>

#include "internal/features/classroom/interaction/handler.h"
#include "internal/features/classroom/interaction/interaction.h"

namespace orvella::features::classroom {

void RegisterInteractionRows(middleware::RouteGroups& g, InteractionDeps deps) {
  using H = interaction::Handler;
  using middleware::Bind;
  // The deps hold references, so the store and the pusher must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  read.GET("/lessons/:id/hand-raises", Bind(h, &H::ListHandRaises), "list failed");
  write.POST("/lessons/:id/hand-raises/:interactionId/handle", Bind(h, &H::ResolveHandRaise),
             "get session failed");
  read.GET("/lessons/:id/flowers", Bind(h, &H::ListFlowers), "list failed");
  write.POST("/lessons/:id/flowers", Bind(h, &H::AwardFlower), "award failed");

  g.terminal.POST("/device/hand-raise", Bind(h, &H::HandRaise), "lookup session failed");
  g.terminal.GET("/device/hand-raise/status", Bind(h, &H::HandRaiseStatus), "load failed");
}

}  // namespace orvella::features::classroom
