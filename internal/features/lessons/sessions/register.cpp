/*
 * Binds the session endpoints to their routes: one handler, built from the given dependencies and
 * shared by all of them, serves the two reads in the lesson readers' group and the four commands
 * in the teachers' group.
 */
#include <memory>

#include "internal/features/lessons/sessions/handler.h"
#include "internal/features/lessons/sessions/sessions.h"

namespace orvella::features::lessons {

void RegisterSessionsRows(middleware::RouteGroups& g, SessionsDeps deps) {
  using H = sessions::Handler;
  using middleware::Bind;
  // Handler derives from SessionsDeps, so the braces fill that base with the references.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  read.GET("/lessons", Bind(h, &H::List), "list failed");
  write.POST("/lessons", Bind(h, &H::Create), "create failed");
  read.GET("/lessons/:id", Bind(h, &H::Get), "get failed");
  write.POST("/lessons/:id/start", Bind(h, &H::Start), "start failed");
  write.POST("/lessons/:id/end", Bind(h, &H::End), "end failed");

  // Terminal resync.
  write.POST("/lessons/:id/resync-devices", Bind(h, &H::ResyncDevices), "get session failed");
}

}  // namespace orvella::features::lessons
