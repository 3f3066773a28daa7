// The endpoints of the proctor room (proctor_room.cpp), the reopen of a slot's room (reopen.cpp)
// and the proctor's own lists (my_tasks.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "internal/features/examday/proctorroom/proctorroom.h"
#include "internal/repository/examplanning/exam_task_json.h"  // ToJSON(ExamTask)
#include "internal/services/exams/forms/plan_json.h"          // ToJSON(ExamGroup), ToJSON(ExamSlot)
#include "platform/web/web.h"

namespace orvella::repository {
struct VoidedExamSession;
}

namespace orvella::features::examday::proctorroom {

using examkit::ToJSON;

// The windows of wrong administrator confirmations (reopen.cpp).
struct AdminConfirmLimits;
std::shared_ptr<AdminConfirmLimits> MakeAdminConfirmLimits();

struct Handler : ProctorRoomDeps {
  // Wrong administrator confirmations of reopens, counted per caller and per account name.
  std::shared_ptr<AdminConfirmLimits> admin_confirm_limits = MakeAdminConfirmLimits();

  // POST /exam-tasks/:id/slots/:slotId/reopen-exam {"exam_group_id", "admin_username",
  // "admin_password", "confirm"}: the administrator's password is checked before the account's
  // role, wrong confirmations limited (429 "rate_limited"); the password is never logged.
  void ReopenSlotExam(web::Context& c) const;
  // GET /exam-tasks/:id/proctor-room?for_session_id=&for_slot_id=&for_group_id=
  void ProctorRoom(web::Context& c) const;
  // GET /exam-tasks/:id/proctor-venues?slot_id=
  void ListProctorVenues(web::Context& c) const;
  // GET /my-proctor-tasks?page&page_size
  void ListMyProctorTasks(web::Context& c) const;
  // GET /my-proctor-slots?exam_task_id&page&page_size (50 a page when only page is given)
  void ListMyProctorSlots(web::Context& c) const;

 private:
  // The room group a proctor endpoint acts on: `given` when above 0 and the caller may proctor
  // it (else 403 `refusal`; a failed check 500 "authorize failed"), else the caller's own
  // proctor group of the task (403 "未分配监考分组"; a failed lookup 500 "resolve proctor group
  // failed"). The route's 500 text holds again afterwards.
  int64_t ProctorGroupOf(web::Context& c, int64_t task_id, int64_t given,
                         const char* refusal) const;
};

// A session voided by a reopen of its slot and room group (the proctor room, the proctor slots).
web::ojson VoidedJSON(const repository::VoidedExamSession& v);

}  // namespace orvella::features::examday::proctorroom
