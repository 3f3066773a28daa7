// The endpoints of on-site slots, check-in, seat confirmation, cancel and transfer (checkin.cpp).
#pragma once

#include "internal/features/examday/checkin/checkin.h"
#include "internal/services/exams/forms/plan_json.h"  // ToJSON(ExamSlot)
#include "platform/web/web.h"

namespace orvella::features::examday::checkin {

using examkit::ToJSON;

struct Handler : CheckinDeps {
  // POST /exam-tasks/:id/slots/onsite-open: 201 with the slot; refusals 400.
  void OpenOnsiteSlot(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/open: 409 once closed.
  void OpenSlotCheckin(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/close
  void CloseSlotCheckin(web::Context& c) const;
  // GET /exam-tasks/:id/checkins?slot_id&group_id&page&page_size
  void ListCheckins(web::Context& c) const;
  // POST /exam-tasks/:id/slots/continuous: every failure 400.
  void EnsureContinuousSlot(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/confirm-seat
  void ConfirmSeat(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/draw: the roster seat, else a picked free seat.
  void CheckinDraw(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/seats/:seatNo/confirm-seat
  void ProctorConfirmSeat(web::Context& c) const;
  // POST /exam-tasks/:id/checkins/:checkinId/cancel?clear_seat=0|1
  void CancelCheckin(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/seats/:seatNo/unseat?clear_seat=0|1
  void ProctorUnseat(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/transfer-seat
  void TransferSeat(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/transfer-seat
  void ProctorTransferSeat(web::Context& c) const;
};

}  // namespace orvella::features::examday::checkin
