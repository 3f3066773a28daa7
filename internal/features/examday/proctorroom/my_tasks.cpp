// The signed-in proctor's own proctored room groups and their slots.
#include "internal/repository/gradingreads/my_tasks.h"
#include "internal/features/examday/proctorroom/handler.h"
#include "internal/middleware/caller.h"
#include "internal/services/exams/forms/personal_page.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::features::examday::proctorroom {

namespace {

using repository::MyProctorSlotRow;
using repository::MyProctorTaskRow;

// Every key is written for each row here, unlike the slot rows below, where several keys may be
// missing.
web::ojson ProctorTaskJSON(const MyProctorTaskRow& r) {
  return web::ojson{{"exam_task_id", r.exam_task_id},   {"task_name", r.task_name},
                    {"exam_group_id", r.exam_group_id}, {"group_name", r.group_name},
                    {"proctor_role", r.proctor_role},   {"task_status", r.task_status}};
}

web::ojson ProctorSlotJSON(const MyProctorSlotRow& r) {
  // Check-in times, session keys and the voided list are left out when there is nothing to show,
  // never sent as null, so a reader must test for the key.
  web::ojson j = web::ojson::object();
  j["exam_task_id"] = r.exam_task_id;
  j["task_name"] = r.task_name;
  j["exam_group_id"] = r.exam_group_id;
  j["group_name"] = r.group_name;
  j["proctor_role"] = r.proctor_role;
  j["task_status"] = r.task_status;
  j["admission_mode"] = r.admission_mode;
  j["slot_id"] = r.slot_id;
  j["slot_no"] = r.slot_no;
  j["slot_title"] = r.slot_title;
  j["checkin_status"] = r.checkin_status;
  if (r.checkin_opened_at) j["checkin_opened_at"] = text::FormatRFC3339Nano(*r.checkin_opened_at);
  if (r.checkin_closed_at) j["checkin_closed_at"] = text::FormatRFC3339Nano(*r.checkin_closed_at);
  j["venue_pool"] = r.venue_pool;
  // The session's ID and status are tested apart, one as an optional and one as an empty string,
  // so either key can appear without the other.
  if (r.session_id) j["session_id"] = *r.session_id;
  if (!r.session_status.empty()) j["session_status"] = r.session_status;
  j["group_checkin_count"] = r.group_checkin_count;
  j["slot_phase"] = r.slot_phase;
  j["slot_phase_label"] = r.slot_phase_label;
  // The count is written even at 0, while the list below appears only when it has entries; a
  // client can rely on the count alone.
  j["voided_count"] = r.voided_sessions.size();
  if (!r.voided_sessions.empty()) {
    web::ojson list = web::ojson::array();
    for (const auto& v : r.voided_sessions) list.push_back(VoidedJSON(v));
    j["voided_sessions"] = std::move(list);
  }
  return j;
}

}  // namespace

void Handler::ListMyProctorTasks(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  // Rows are read for the signed-in user's ID, never for one taken from the request.
  c.JSON(200, examkit::PageJSON(repository::ListMyProctorTasksPaged(store, me.user_id,
                                                                    examkit::PersonalPage(c, 20)),
                                ProctorTaskJSON));
}

void Handler::ListMyProctorSlots(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  // A missing or non-numeric exam_task_id reaches the query as 0 instead of refusing the request.
  c.JSON(200, examkit::PageJSON(repository::ListMyProctorSlotsFilteredPaged(
                                    store, me.user_id, web::QueryInt(c, "exam_task_id").value_or(0),
                                    examkit::PersonalPage(c, 50)),
                                ProctorSlotJSON));
}

}  // namespace orvella::features::examday::proctorroom
