// The endpoints of the whiteboard and the teacher's pointer, on one record made once by
// RegisterWhiteboardRows.
#pragma once

#include "internal/features/screens/whiteboard/whiteboard.h"
#include "platform/web/web.h"

namespace orvella::features::screens::whiteboard {

struct Handler {
  WhiteboardDeps deps;

  // ---- Boards (board.cpp)
  // GET /api/v1/lessons/:id/whiteboard?teaching_group_id=
  void GetBoard(web::Context& c) const;
  // PUT /api/v1/lessons/:id/whiteboard {"active", "strokes", "teaching_group_id"}
  void PutBoard(web::Context& c) const;
  // GET /api/v1/device/whiteboard: {"item": the active board meant for the seat, or null}
  void TerminalBoard(web::Context& c) const;

  // ---- Teacher pointer (pointer.cpp)
  // GET|PUT /api/v1/lessons/:id/teacher-pointer {"active", "x", "y", "visible"}
  void GetPointer(web::Context& c) const;
  void PutPointer(web::Context& c) const;
  // GET /api/v1/device/teacher-pointer: {"item": pointer} while it is active, else {"item": null}
  void TerminalPointer(web::Context& c) const;
};

// A pointer coordinate within 0 to 1: below 0 or not finite gives 0, above 1 gives 1.
double ClampPointerCoord(double v);

}  // namespace orvella::features::screens::whiteboard
