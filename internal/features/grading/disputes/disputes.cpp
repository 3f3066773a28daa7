// Score disputes, integrity alerts and step markers of exam submissions. Opening a dispute,
// acknowledging an alert and saving markers are for managers and for the grading staff whose
// post covers the submission's room group.
#include <string>
#include <vector>

#include "internal/features/grading/disputes/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/roster/step_markers.h"
#include "internal/services/exams/forms/grading_access.h"
#include "internal/services/exams/forms/grading_json.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::grading::disputes {

using examkit::ToJSON;

namespace {

// A manager, or a grading post covering the submission's room group; else 403.
void RequireSubmissionGrader(repository::Store& store, const auth::Claims& caller,
                             int64_t submission_id) {
  // Managers return before any lookup of the submission, so an id that does not exist is not
  // noticed here for them. Callers that write must handle that case themselves, as the NotFound
  // catches in CreateGradingDispute and SaveStepMarkers do.
  if (examkit::IsGradingManager(caller)) return;
  if (!repository::UserGradesSubmission(store, submission_id, caller.user_id)) {
    throw web::HttpError(403, examkit::kErrNoGradingGroup);
  }
}

// The caller's room group in the task for its lists (0: every group). Without a post a manager
// passes when the task has a room group: `first_group_only` gives the first one, else every
// group.
int64_t ListGroupOf(repository::Store& store, const auth::Claims& caller, int64_t task_id,
                    bool first_group_only) {
  // A post wins over the manager role: a manager who also holds one is limited to that post's
  // group, and the fallback below runs only when the lookup is refused.
  try {
    return repository::ResolveGraderGroupID(store, caller.user_id, task_id);
  } catch (const repository::PermissionDenied&) {
    if (!examkit::IsGradingManager(caller)) throw web::HttpError(403, examkit::kErrNoGradingGroup);
  }
  // Only managers without a post get here. With room groups 4 and 9 listed in that order,
  // first_group_only gives 4, and without it the result is 0. The empty check must stay ahead of
  // front(), which is undefined on an empty vector.
  const std::vector<repository::ExamGroup> groups = repository::ListExamGroups(store, task_id);
  if (groups.empty()) throw web::HttpError(403, examkit::kErrNoGradingGroup);
  return first_group_only ? groups.front().id : 0;
}

// Shared by the dispute, alert and step marker lists; the element type selects the ToJSON
// overload. Starting from array() makes an empty result {"items": []} instead of null.
template <typename T>
void ReplyGradingItems(web::Context& c, const std::vector<T>& rows) {
  web::ojson items = web::ojson::array();
  for (const T& r : rows) items.push_back(ToJSON(r));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace

void Handler::CreateGradingDispute(web::Context& c) const {
  const int64_t submission_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  std::string type;
  std::string reason;
  web::Binder b(c);
  b.Text("reason_type", type).Required().MaxLen(64);
  b.Text("reason_text", reason).Required().MaxLen(2000);
  // Both fields are bound before this check, and the check runs before the access test, so a
  // malformed body gets 400 even from a caller who would be refused with 403.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  RequireSubmissionGrader(store, caller, submission_id);
  try {
    c.JSON(201, ToJSON(repository::CreateGradingDispute(store, submission_id, caller.user_id, type,
                                                        reason)));
  } catch (const repository::NotFound& e) {
    // Answers 400 with the repository's text; uncaught, the exception would end as the route's
    // general failure.
    throw web::HttpError(400, e.what());
  }
}

void Handler::ListTaskGradingDisputes(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  const int64_t group = ListGroupOf(store, caller, task_id, false);
  const std::string role =
      repository::GetUserExamGradingRole(store, task_id, group, caller.user_id);
  // The role is looked up within the group resolved above. Someone who is neither manager,
  // arbitrator nor chief gets own_only whatever the query says; a chief gets every dispute of the
  // group unless mine=true is sent.
  const bool sees_all =
      examkit::IsGradingManager(caller) || role == "arbitrator" || role == "chief";
  const bool own_only = !sees_all || c.Query("mine") == "true";
  ReplyGradingItems(
      c, repository::ListGradingDisputesByTask(store, task_id, group, caller.user_id, own_only));
}

void Handler::ListTaskGradingAlerts(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  // Unlike the dispute list, a manager without a post gets the alerts of the task's first room
  // group here, not of all groups. Leaving out open, or sending anything but "false", passes true
  // for the open filter.
  const int64_t group = ListGroupOf(store, caller, task_id, true);
  ReplyGradingItems(
      c, repository::ListGradingAlertsByTask(store, task_id, group, c.Query("open") != "false"));
}

void Handler::AcknowledgeGradingAlert(web::Context& c) const {
  const int64_t alert_id = web::PathInt(c, "alertId");
  const auth::Claims& caller = middleware::StaffCaller(c);
  // The path names an alert, while access is judged by submission, so the alert is first traced to
  // its submission. When there is none, nothing is acknowledged and the reply is still ok.
  if (const std::optional<int64_t> sub = repository::GradingAlertSubmission(store, alert_id)) {
    RequireSubmissionGrader(store, caller, *sub);
    repository::AcknowledgeGradingAlert(store, alert_id);
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::ListStepMarkers(web::Context& c) const {
  ReplyGradingItems(c, repository::ListStepMarkers(store, web::PathInt(c)));
}

void Handler::SaveStepMarkers(web::Context& c) const {
  const int64_t submission_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  web::json raw;
  web::Binder b(c);
  b.Raw("items", raw);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // A null value passes and counts as an empty list, which replaces the stored markers with none.
  if (!raw.is_null() && !raw.is_array()) web::ListTypeError("items", raw, "[]StepMarker");
  std::vector<repository::StepMarker> markers;
  for (const web::json& item : raw.is_array() ? raw : web::json::array()) {
    // Each element is dumped and bound again by its own Binder, so its fields get the same type
    // checks and messages as a request body.
    web::Binder ib(item.dump());
    repository::StepMarker m;
    ib.Int("step_order", m.step_order);
    ib.Text("step_title", m.step_title);
    ib.Int("start_ms", m.start_ms);
    ib.Int("end_ms", m.end_ms);
    if (!ib.Ok()) throw web::HttpError(400, ib.Message());
    // Equal ends are allowed: 500 to 500 passes, 500 to 499 is refused. One bad item rejects the
    // whole request before anything is stored.
    if (m.start_ms < 0 || m.end_ms < m.start_ms) {
      throw web::HttpError(400, "invalid step marker: need 0 <= start_ms <= end_ms");
    }
    // The submission comes from the path, so an item cannot direct its marker to another
    // submission.
    m.submission_id = submission_id;
    markers.push_back(std::move(m));
  }
  RequireSubmissionGrader(store, caller, submission_id);
  try {
    repository::ReplaceStepMarkers(store, submission_id, markers);
  } catch (const repository::NotFound& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::grading::disputes
