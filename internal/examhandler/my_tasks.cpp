// The signed-in user's own grading posts, proctored room groups and their slots.
#include <optional>
#include <string>

#include "internal/examhandler/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/gradingreads/my_tasks.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::examhandler {

namespace {

using repository::MyGradingTaskRow;
using repository::MyProctorSlotRow;
using repository::MyProctorTaskRow;

// The page a personal list asks for: the whole list unless "page" or "page_size" has a value;
// else "page" (1 when absent) and "page_size" (`default_size` when absent), a value that is not
// a decimal number counting as 0.
repository::PageReq PersonalPage(const web::Context& c, int default_size) {
  // An empty value such as "?page=" is folded into the absent case here, so only a parameter with
  // text in it can switch paging on.
  const std::optional<std::string> page = c.Query("page").empty() ? std::nullopt
                                                                  : std::optional(c.Query("page"));
  const std::optional<std::string> size =
      c.Query("page_size").empty() ? std::nullopt : std::optional(c.Query("page_size"));
  // The default-constructed request is what stands for the whole list, so default_size matters
  // only when "page" is given without "page_size". With a default of 20, "?page=3" asks for page 3
  // with 20 rows, while a request with neither parameter is not cut to 20.
  if (!page && !size) return {};
  return {.page = web::QueryInt(c, "page", 1), .page_size = web::QueryInt(c, "page_size", default_size)};
}

web::ojson RowJSON(const MyGradingTaskRow& r) {
  return web::ojson{{"exam_task_id", r.exam_task_id},
                    {"task_name", r.task_name},
                    {"exam_group_id", r.exam_group_id},
                    {"group_name", r.group_name},
                    {"grading_role", r.grading_role},
                    {"grading_mode", r.grading_mode},
                    {"task_status", r.task_status},
                    {"grading_review_policy", r.review_policy},
                    {"my_pending_grader", r.my_pending_grader},
                    {"my_pending_arbitrator", r.my_pending_arbitrator},
                    {"my_pending_chief", r.my_pending_chief}};
}

web::ojson RowJSON(const MyProctorTaskRow& r) {
  return web::ojson{{"exam_task_id", r.exam_task_id}, {"task_name", r.task_name},
                    {"exam_group_id", r.exam_group_id}, {"group_name", r.group_name},
                    {"proctor_role", r.proctor_role},   {"task_status", r.task_status}};
}

// Built key by key, unlike the other two rows, because several keys are written only when they
// have a value.
web::ojson RowJSON(const MyProctorSlotRow& r) {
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
  // A time that is not set leaves its key out instead of sending null, so a reader has to test for
  // the key. The same holds for session_id, and for session_status when its text is empty.
  if (r.checkin_opened_at) j["checkin_opened_at"] = text::FormatRFC3339Nano(*r.checkin_opened_at);
  if (r.checkin_closed_at) j["checkin_closed_at"] = text::FormatRFC3339Nano(*r.checkin_closed_at);
  j["venue_pool"] = r.venue_pool;
  if (r.session_id) j["session_id"] = *r.session_id;
  if (!r.session_status.empty()) j["session_status"] = r.session_status;
  j["group_checkin_count"] = r.group_checkin_count;
  j["slot_phase"] = r.slot_phase;
  j["slot_phase_label"] = r.slot_phase_label;
  // The count is written even when it is 0, while the list below appears only when it has entries.
  // Both come from the same vector, so they cannot disagree.
  j["voided_count"] = r.voided_sessions.size();
  if (!r.voided_sessions.empty()) {
    web::ojson list = web::ojson::array();
    for (const auto& v : r.voided_sessions) list.push_back(VoidedJSON(v));
    j["voided_sessions"] = std::move(list);
  }
  return j;
}

// The row type picks its RowJSON overload. A new row type needs its overload declared above this
// template: argument-dependent lookup searches the repository namespace of the rows, not this one,
// so a later overload would not be found.
template <typename T>
web::ojson PageJSON(const repository::PageOf<T>& p) {
  // Starting from an explicit array keeps "items" as [] when there are no rows; a
  // default-constructed value would be sent as null.
  web::ojson items = web::ojson::array();
  for (const T& row : p.items) items.push_back(RowJSON(row));
  return web::ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", p.page},
                    {"page_size", p.page_size}};
}

}  // namespace

// The user ID comes from the caller's claims and not from the query, so the request cannot ask for
// another user's list. "mode" and "role" are passed on as received.
void Handler::ListMyGradingTasks(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  c.JSON(200, PageJSON(repository::ListMyGradingTasksFilteredPaged(
                  store, me.user_id, c.Query("mode"), c.Query("role"), PersonalPage(c, 20))));
}

void Handler::ListMyProctorTasks(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  c.JSON(200, PageJSON(repository::ListMyProctorTasksPaged(store, me.user_id, PersonalPage(c, 20))));
}

// A missing "exam_task_id" reaches the repository as 0. Slots page by 50 where the two task lists
// page by 20.
void Handler::ListMyProctorSlots(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  c.JSON(200, PageJSON(repository::ListMyProctorSlotsFilteredPaged(
                  store, me.user_id, web::QueryInt(c, "exam_task_id").value_or(0),
                  PersonalPage(c, 50))));
}

}  // namespace orvella::examhandler
