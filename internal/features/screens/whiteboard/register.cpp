/*
 * Binds the paths of the whiteboard and the teacher's pointer to one shared handler, with reads
 * for lesson readers, writes for teachers and a separate pair of reads for the terminal.
 */
#include <memory>

#include "internal/features/screens/whiteboard/handler.h"
#include "internal/features/screens/whiteboard/whiteboard.h"

namespace orvella::features::screens {

void RegisterWhiteboardRows(middleware::RouteGroups& g, WhiteboardDeps deps) {
  using middleware::Bind;
  using H = whiteboard::Handler;
  // WhiteboardDeps carries references, so the store and the pusher must outlive the rows
  // registered with this handler.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  web::Group& t = g.terminal;

  read.GET("/lessons/:id/whiteboard", Bind(h, &H::GetBoard), "get failed");
  write.PUT("/lessons/:id/whiteboard", Bind(h, &H::PutBoard), "save failed");
  read.GET("/lessons/:id/teacher-pointer", Bind(h, &H::GetPointer), "get failed");
  write.PUT("/lessons/:id/teacher-pointer", Bind(h, &H::PutPointer), "save failed");

  t.GET("/device/whiteboard", Bind(h, &H::TerminalBoard), "load failed");
  t.GET("/device/teacher-pointer", Bind(h, &H::TerminalPointer), "load failed");
}

}  // namespace orvella::features::screens
