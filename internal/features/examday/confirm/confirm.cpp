// Schedule confirmation over HTTP: the readiness report, the preview of the slots, and the
// confirmation that creates the exam sessions and records the task's dispatch.
#include <exception>
#include <string>

#include "internal/features/examday/confirm/handler.h"
#include "internal/features/examday/confirm/milestones.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_confirmation.h"
#include "internal/repository/examplanning/exam_api_reads.h"
#include "internal/repository/examplanning/exam_dispatch.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examday::confirm {
namespace {

// Answers the three confirmation requests by calling the repository and turning its structs into
// JSON with the small builders below. The two reads are a single call each and let repository
// errors pass through. Confirming runs in a fixed order: create the sessions, record the dispatch,
// then report the milestone. Only a failure of the first step refuses the request.
web::ojson ConfirmTexts(const std::vector<std::string>& v) {
  web::ojson a = web::ojson::array();
  for (const std::string& s : v) a.push_back(s);
  return a;
}

// Leaves the key out when the list is empty, so a reader of the JSON must take a missing "issues",
// "warnings" or "blocking_issues" as none.
void PutConfirmTexts(web::ojson& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = ConfirmTexts(v);
}

web::ojson GroupReadinessJSON(const repository::ExamConfirmGroupReadiness& g) {
  web::ojson j;
  j["group_id"] = g.group_id;
  j["group_name"] = g.group_name;
  j["unassigned_count"] = g.unassigned_count;
  j["no_seat_count"] = g.no_seat_count;
  j["empty_slot_count"] = g.empty_slot_count;
  PutConfirmTexts(j, "issues", g.issues);
  return j;
}

web::ojson ReadinessJSON(const repository::ExamConfirmReadiness& r) {
  web::ojson j;
  j["task_id"] = r.task_id;
  j["is_ready"] = r.is_ready;
  PutConfirmTexts(j, "blocking_issues", r.blocking_issues);
  PutConfirmTexts(j, "warnings", r.warnings);
  j["setup_ready"] = r.setup_ready;
  j["all_candidates_assigned"] = r.all_candidates_assigned;
  j["unassigned_count"] = r.unassigned_count;
  j["pending_slots"] = r.pending_slots;
  j["confirmed_slots"] = r.confirmed_slots;
  j["slots_without_time"] = r.slots_without_time;
  j["groups_without_proctor"] = r.groups_without_proctor;
  j["candidates_without_seat"] = r.candidates_without_seat;
  j["over_capacity_slot_count"] = r.over_capacity_slot_count;
  // Unlike the text lists, "groups" is written even when there are none: starting from an explicit
  // array gives [] and not null.
  web::ojson groups = web::ojson::array();
  for (const auto& g : r.groups) groups.push_back(GroupReadinessJSON(g));
  j["groups"] = std::move(groups);
  return j;
}

web::ojson SlotPreviewJSON(const repository::ExamConfirmSlotPreview& p) {
  web::ojson j;
  j["slot_id"] = p.slot_id;
  j["slot_no"] = p.slot_no;
  j["title"] = p.title;
  j["group_name"] = p.group_name;
  web::PutNonEmpty(j, "lab_name", p.lab_name);
  web::PutTime(j, "scheduled_start_at", p.scheduled_start_at);
  j["candidate_count"] = p.candidate_count;
  j["capacity"] = p.capacity;
  web::PutNonEmpty(j, "proctor_name", p.proctor_name);
  web::PutNonEmpty(j, "question_bank_name", p.question_bank_name);
  j["already_confirmed"] = p.already_confirmed;
  web::PutOpt(j, "session_id", p.session_id);
  return j;
}

web::ojson SessionCreatedJSON(const repository::ExamConfirmSessionCreated& s) {
  web::ojson j;
  j["slot_id"] = s.slot_id;
  j["slot_no"] = s.slot_no;
  j["session_id"] = s.session_id;
  j["title"] = s.title;
  j["group_name"] = s.group_name;
  web::PutNonEmpty(j, "proctor_name", s.proctor_name);
  return j;
}

web::ojson ConfirmResultJSON(const repository::ExamConfirmResult& r) {
  web::ojson j;
  j["created"] = r.created;
  web::ojson sessions = web::ojson::array();
  for (const auto& s : r.sessions) sessions.push_back(SessionCreatedJSON(s));
  j["sessions"] = std::move(sessions);
  return j;
}

}  // namespace

void Handler::ConfirmReadiness(web::Context& c) const {
  c.JSON(200, ReadinessJSON(repository::BuildExamConfirmReadiness(store, web::PathInt(c))));
}

// Reads the slots without confirming anything; slots that already have their confirmation can
// appear too, marked by already_confirmed.
void Handler::ConfirmPreview(web::Context& c) const {
  const repository::ExamConfirmPreview p =
      repository::GetExamConfirmPreview(store, web::PathInt(c));
  web::ojson slots = web::ojson::array();
  for (const auto& s : p.slots) slots.push_back(SlotPreviewJSON(s));
  c.JSON(200, web::ojson{{"task_id", p.task_id},
                         {"pending_count", p.pending_count},
                         {"slots", std::move(slots)}});
}

void Handler::ConfirmSchedule(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // A request without a caller id is not refused here; it goes on with user id 0, for the
  // confirmation and the dispatch alike.
  const int64_t user_id = middleware::CallerID(c).value_or(0);
  web::ojson reply;
  // Each handler rethrows as an HTTP error, so a refused confirmation records no dispatch and
  // reports no milestone. The first matching handler wins, which is why the two 409 cases stand
  // before the general planning refusal. Other exception types leave this method unchanged.
  try {
    reply = ConfirmResultJSON(repository::ConfirmExamSchedule(store, task_id, user_id));
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamScheduleNotReady& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::InvalidSessionInput& e) {
    throw web::HttpError(400, e.what());
  }
  // Kept apart from the try above because the confirmation has already returned: an exception
  // escaping from here would answer a completed confirmation with an error.
  try {
    // The right side of an assignment is evaluated first, so when recording throws, the "dispatch"
    // key is never created and the reply holds just "created" and "sessions".
    reply["dispatch"] = ToJSON(repository::RecordExamTaskDispatch(store, task_id, user_id));
  } catch (const std::exception& e) {
    // The sessions stand; the reply goes without the dispatch.
    log::Warn("record exam task dispatch failed",
              {{"exam_task_id", task_id}, {"error", pg::ErrorMessage(e)}});
  }
  // Runs even when the dispatch was not recorded, since the milestone depends on the confirmation
  // alone.
  ReportScheduled(sync, task_id);
  c.JSON(200, reply);
}

}  // namespace orvella::features::examday::confirm
