/*
 * Serves the task endpoints: each handler takes its input from the path, query or body, calls the
 * repository and turns the result into JSON. Create and change share one path, from BindTask
 * through TaskRequest to FillFromRequest, and then add the fields in which they differ. Handlers
 * keep no state of their own beyond the store reference. Refusals leave as exceptions, and a
 * handler catches just those whose status or text it must change.
 */
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/examplanning/tasks/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_api_reads.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/runtime/auth/auth.h"
#include "internal/services/exams/forms/request.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::tasks {

namespace {

// The body of a task's create and change.
struct TaskRequest {
  std::string name;
  std::string subject;
  std::string grade_level;
  // Optional, so that an id left out stays distinct from one sent as 0; CreateTask looks up the
  // experiment only when a value is present.
  std::optional<int64_t> experiment_id;
  std::optional<int64_t> question_bank_id;
  int duration_minutes = 0;
  std::string remark;
  std::optional<std::string> plan_start_at;
  std::optional<std::string> plan_end_at;
  std::string identity_auth_mode;
  std::string organizer;
  std::string exam_type;
  std::string runtime_mode;
  // Both flags have three states: true, false and not sent. Create and change fill in the unsent
  // state differently for the answer card, so a plain bool would lose what they need.
  std::optional<bool> recording_enabled;
  std::optional<bool> require_answer_card_upload;
  std::optional<int64_t> bundle_id;  // accepted and ignored: tasks join bundles on their own route
  // Parsed from the texts above.
  std::optional<examkit::TimePoint> start;
  std::optional<examkit::TimePoint> end;
};

// Binds and checks the body, then parses its times; refusals answer 400.
TaskRequest BindTask(web::Context& c) {
  TaskRequest r;
  web::Binder b(c);
  b.Text("name", r.name).Required().MaxLen(256);
  b.Text("subject", r.subject).MaxLen(32);
  b.Text("grade_level", r.grade_level).MaxLen(32);
  b.Int("experiment_id", r.experiment_id);
  b.Int("question_bank_id", r.question_bank_id);
  b.Int("duration_minutes", r.duration_minutes);
  b.Text("remark", r.remark);
  b.Text("plan_start_at", r.plan_start_at);
  b.Text("plan_end_at", r.plan_end_at);
  b.Text("identity_auth_mode", r.identity_auth_mode).MaxLen(32);
  b.Text("organizer", r.organizer).MaxLen(256);
  b.Text("exam_type", r.exam_type).MaxLen(32);
  b.Text("runtime_mode", r.runtime_mode).MaxLen(16);
  b.Bool("recording_enabled", r.recording_enabled);
  b.Bool("require_answer_card_upload", r.require_answer_card_upload);
  b.Int("bundle_id", r.bundle_id);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // Times are bound as text and parsed only once the whole body has passed, so a missing name is
  // reported before a malformed time.
  r.start = examkit::ParseTimePtr(r.plan_start_at, "plan_start_at");
  r.end = examkit::ParseTimePtr(r.plan_end_at, "plan_end_at");
  return r;
}

// The fields a task's create and change take alike from the body.
template <typename In>
void FillFromRequest(In& in, const TaskRequest& r) {
  // Every field is overwritten, also on a change: a PUT without "remark" hands an empty remark to
  // the update rather than the stored one. Name, subject, grade level and the two flags are left
  // to the callers.
  in.remark = r.remark;
  in.identity_auth_mode = examkit::NormalizeIdentityAuthMode(r.identity_auth_mode);
  in.organizer = r.organizer;
  in.exam_type = examkit::NormalizeExamType(r.exam_type);
  in.runtime_mode = examkit::NormalizeTaskRuntimeMode(r.runtime_mode);
  in.experiment_id = r.experiment_id;
  in.question_bank_id = r.question_bank_id;
  in.duration_minutes = r.duration_minutes;
  in.plan_start_at = r.start;
  in.plan_end_at = r.end;
}

// Callers who see only the tasks dispatched to them: proctors and draw staff always, other roles
// apart from the managers when they ask for their own ("assigned" = "1").
bool Restricted(const std::string& role, bool assigned) {
  // A proctor is restricted even without the query parameter, whereas an admin sending assigned=1
  // still gets the full list.
  if (role == "draw_staff" || role == "proctor") return true;
  return assigned && role != "admin" && role != "exam_staff";
}

}  // namespace

void Handler::ListTasks(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  // No value means no restriction; an empty vector means that the caller has no assigned tasks.
  // The two must stay apart, or a proctor without assignments would be treated like a manager.
  std::optional<std::vector<int64_t>> visible;
  if (Restricted(me.role, c.Query("assigned") == "1")) {
    visible = repository::ListExamTasksForUserAssignment(store, me.user_id, me.role);
  }
  repository::PageReq page = middleware::Page(c);
  const auto listed = repository::ListExamTasksFilteredPaged(
      store, page.page, page.page_size, c.Query("status"), c.Query("phase"), visible);
  web::ReplyJSON(c, 200, repository::ExamTaskPageJSON(listed));
}

void Handler::GetTask(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // The refresh comes before the read so that the reply shows the status it has just stored. Its
  // failure is logged and does not fail the request.
  try {
    repository::RefreshExamTaskStatus(store, id);
  } catch (const std::exception& e) {
    // The stored status stands; the read below still answers (and 404s a missing task).
    log::Warn("refresh exam task status failed",
              {{"exam_task_id", id}, {"error", pg::ErrorMessage(e)}});
  }
  repository::ExamTaskDetail detail = repository::GetExamTaskDetail(store, id);
  // Enrichment works on the detail already read, so a failure here costs no stored data in the
  // reply.
  try {
    repository::EnrichExamTask(store, detail.task);
  } catch (const std::exception& e) {
    // The computed fields stay empty.
    log::Warn("enrich exam task failed", {{"exam_task_id", id}, {"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, ToJSON(detail));
}

void Handler::CreateTask(web::Context& c) const {
  TaskRequest r = BindTask(c);
  if (r.experiment_id) {
    // The failure text follows the step in progress: a storage error during this lookup is
    // reported as a failed validation, and the text is set back before the insert.
    c.SetFailText("validate experiment failed");
    try {
      repository::GetExperiment(store, *r.experiment_id);
    } catch (const repository::NotFound&) {
      // The missing record is one named in the body, not the route's own resource, so NotFound
      // becomes a 400 instead of passing through as a 404.
      throw web::HttpError(400, "experiment not found");
    }
  }
  c.SetFailText("create failed");
  repository::ExamTaskCreateInput in;
  FillFromRequest(in, r);
  in.recording_enabled = examkit::ResolveRecordingEnabled(r.recording_enabled, r.runtime_mode);
  // A new task has no earlier value to keep, so an unsent flag counts as false.
  in.require_answer_card_upload = r.require_answer_card_upload.value_or(false);
  in.created_by = middleware::CallerID(c);
  repository::ExamTask t = repository::CreateExamTask(
      store, r.name, subjects::NormalizeCode(r.subject), r.grade_level, in);
  c.JSON(201, ToJSON(t));
}

void Handler::UpdateTask(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  TaskRequest r = BindTask(c);
  c.SetFailText("get failed");
  // Read before the write because the stored answer card flag is needed as a default below.
  repository::ExamTask cur = repository::GetExamTask(store, id);  // missing: 404
  c.SetFailText("update failed");
  repository::ExamTaskUpdateInput in;
  FillFromRequest(in, r);
  in.grade_level = r.grade_level;
  // With true stored, a body without the flag keeps true, while an explicit false turns it off.
  in.require_answer_card_upload =
      r.require_answer_card_upload.value_or(cur.require_answer_card_upload);
  try {
    repository::ExamTask t = repository::UpdateExamTask(
        store, id, r.name, subjects::NormalizeCode(r.subject),
        examkit::ResolveRecordingEnabled(r.recording_enabled, r.runtime_mode), in);
    c.JSON(200, ToJSON(t));
  } catch (const repository::ExamTaskNotEditable& e) {
    // The guard's refusal is a conflict with the task's present state, not a malformed body, hence
    // 409 with its own text.
    throw web::HttpError(409, e.what());
  }
}

void Handler::DeleteTask(web::Context& c) const {
  // The guard's 409 and a missing task's 404 are the refusals' own; a planning refusal answers
  // 400 with its text. A row of another table that still names the task fails the delete: the
  // route's failure, as every failed write.
  try {
    repository::DeleteExamTask(store, web::PathInt(c));
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.text());
  }
  c.Status(204);
}

void Handler::ListMyAssignments(web::Context& c) const {
  // The user and role come from the caller's claims, never from the query, so a caller can list no
  // one else's assignments here.
  const auth::Claims& me = middleware::Caller(c);
  web::ojson items = web::ojson::array();
  for (const auto& a : repository::ListMyExamAssignments(store, me.user_id, me.role)) {
    items.push_back(ToJSON(a));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::GetDispatch(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetExamTaskDispatchSummary(store, web::PathInt(c))));
}

void Handler::ReceiveWebhook(web::Context& c) const {
  std::string event;
  int64_t task_id = 0;
  std::string timestamp;
  web::Binder b(c);
  b.Text("event", event).Required();
  b.Int("task_id", task_id);
  web::json payload;
  // The payload and timestamp are bound but not used afterwards; nothing is stored.
  b.Raw("payload", payload);
  b.Text("timestamp", timestamp);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // received_at is this server's clock, not the sender's timestamp. An event sent without task_id
  // is acknowledged with task_id 0.
  c.JSON(200, web::ojson{{"ok", true},
                         {"received_at", text::FormatRFC3339(std::chrono::system_clock::now())},
                         {"event", event},
                         {"task_id", task_id},
                         {"message", "external exam webhook stub accepted"}});
}

}  // namespace orvella::features::examplanning::tasks
