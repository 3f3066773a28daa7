#include <memory>

#include "internal/features/interaction/handler.h"
#include "internal/features/interaction/interaction.h"

namespace orvella::features {

void RegisterInteractionRows(middleware::RouteGroups& g, InteractionDeps deps) {
  using H = interaction::Interaction;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{.store = deps.store, .push = deps.push});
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

}  // namespace orvella::features
