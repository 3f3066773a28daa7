// Rows of exam-day admission: on-site slots, check-in and seat confirmation at the draw desk,
// the seated check-ins and their cancel, the proctor's seat confirmation, unseat and transfer,
// and the continuous slot (exam managers).
#include <memory>

#include "internal/features/examday/checkin/checkin.h"
#include "internal/features/examday/checkin/handler.h"

namespace orvella::features::examday {

// Puts each admission endpoint on a route inside the group whose callers may use it, so the group
// named at the start of a row decides who reaches it, and moving a row changes access. All rows
// share one handler made from deps. That handler holds references to the store, streams and
// recordings, not copies, so those objects must outlive the routes.
void RegisterCheckinRows(middleware::RouteGroups& g, CheckinDeps deps) {
  using H = checkin::Handler;
  using middleware::Bind;
  // Handler adds no fields to CheckinDeps, so deps fills its base part directly. One const
  // instance is enough because the endpoints are const and keep no state between requests.
  const auto h = std::make_shared<const H>(H{deps});
  g.draw_staff.POST("/exam-tasks/:id/slots/onsite-open", Bind(h, &H::OpenOnsiteSlot),
                    "open onsite slot failed");
  g.draw_staff.POST("/exam-tasks/:id/slots/:slotId/checkin/open", Bind(h, &H::OpenSlotCheckin),
                    "open checkin failed");
  g.draw_staff.POST("/exam-tasks/:id/slots/:slotId/checkin/close", Bind(h, &H::CloseSlotCheckin),
                    "close checkin failed");
  g.draw_staff.POST("/exam-tasks/:id/slots/:slotId/checkin/draw", Bind(h, &H::CheckinDraw),
                    "checkin failed");
  g.draw_staff.POST("/exam-tasks/:id/slots/:slotId/checkin/confirm-seat", Bind(h, &H::ConfirmSeat),
                    "confirm seat failed");
  g.draw_staff.POST("/exam-tasks/:id/slots/:slotId/checkin/transfer-seat",
                    Bind(h, &H::TransferSeat), "transfer seat failed");
  g.checkin_staff.GET("/exam-tasks/:id/checkins", Bind(h, &H::ListCheckins), "list failed");
  g.checkin_staff.POST("/exam-tasks/:id/checkins/:checkinId/cancel", Bind(h, &H::CancelCheckin),
                       "cancel checkin failed");
  // Proctor routes name the session, where the draw desk's rows name the slot; hence confirm-seat
  // and transfer-seat each exist twice, with different handlers.
  g.proctors.POST("/exam-tasks/:id/sessions/:sessionId/seats/:seatNo/confirm-seat",
                  Bind(h, &H::ProctorConfirmSeat), "confirm seat failed");
  g.proctors.POST("/exam-tasks/:id/sessions/:sessionId/seats/:seatNo/unseat",
                  Bind(h, &H::ProctorUnseat), "unseat failed");
  g.proctors.POST("/exam-tasks/:id/sessions/:sessionId/transfer-seat",
                  Bind(h, &H::ProctorTransferSeat), "transfer seat failed");
  g.exam_managers.POST("/exam-tasks/:id/slots/continuous", Bind(h, &H::EnsureContinuousSlot),
                       "ensure continuous slot failed");
}

}  // namespace orvella::features::examday
