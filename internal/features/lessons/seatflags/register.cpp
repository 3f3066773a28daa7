/*
 * Mounts four routes on one shared const handler: reads of the seat flags and of the
 * upload-priority seats for lesson readers, and writes on the same two paths for teachers. The
 * handler keeps a reference to the store, which must outlive the routes.
 */
#include <memory>

#include "internal/features/lessons/seatflags/handler.h"
#include "internal/features/lessons/seatflags/seatflags.h"

namespace orvella::features::lessons {

void RegisterSeatFlagsRows(middleware::RouteGroups& g, SeatFlagsDeps deps) {
  using H = seatflags::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  read.GET("/lessons/:id/seat-flags", Bind(h, &H::GetSeatFlags), "list seat flags failed");
  write.PUT("/lessons/:id/seat-flags", Bind(h, &H::PutSeatFlags), "save seat flags failed");
  read.GET("/lessons/:id/upload-priority-seats", Bind(h, &H::GetUploadPrioritySeats),
           "list failed");
  write.PUT("/lessons/:id/upload-priority-seats", Bind(h, &H::PutUploadPrioritySeats),
            "save failed");
}

}  // namespace orvella::features::lessons
