/*
 * Maps the whiteboard and teacher pointer paths to one shared handler, split over three route
 * groups: lesson readers get, teachers put, and terminals read through their own /device paths.
 */
#include <memory>

#include "internal/features/whiteboard/handler.h"
#include "internal/features/whiteboard/whiteboard.h"

namespace orvella::features {

void RegisterWhiteboardRows(middleware::RouteGroups& g, WhiteboardDeps deps) {
  using H = whiteboard::Whiteboard;
  const auto h = std::make_shared<const H>(H{deps});
  // Each route's closure copies the shared pointer, which keeps the handler alive as long as a
  // route exists. The get() is needed because shared_ptr has no ->* operator.
  const auto bind = [h](void (H::*method)(web::Context&) const) {
    return [h, method](web::Context& c) { (h.get()->*method)(c); };
  };
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  web::Group& t = g.terminal;

  read.GET("/lessons/:id/whiteboard", bind(&H::GetBoard), "get failed");
  write.PUT("/lessons/:id/whiteboard", bind(&H::PutBoard), "save failed");
  read.GET("/lessons/:id/teacher-pointer", bind(&H::GetPointer), "get failed");
  write.PUT("/lessons/:id/teacher-pointer", bind(&H::PutPointer), "save failed");

  t.GET("/device/whiteboard", bind(&H::TerminalBoard), "load failed");
  t.GET("/device/teacher-pointer", bind(&H::TerminalPointer), "load failed");
}

}  // namespace orvella::features
