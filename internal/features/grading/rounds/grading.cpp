// A task's grading settings, round-1 work handed out in bulk, marks with what follows them, and
// claims and releases of single submissions.
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "internal/features/grading/rounds/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_json.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/grading/grading_claim.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/grading/grading_refusal.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/exams/forms/grading_access.h"
#include "internal/services/exams/forms/grading_json.h"
#include "internal/services/exams/forms/submission_paper.h"
#include "internal/services/grading/queues/rounds.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::grading::rounds {

using examkit::ToJSON;

namespace {

bool IsManagerRole(const std::string& role) { return role == "admin" || role == "exam_staff"; }

// A claim's refusals: a missing post 403, a missing record 400 with its text; the grading
// refusals by their kind (those of the sheet's round 409, nothing left to claim 404, the others
// 400).
template <typename F>
void AnswerClaim(F&& claim) {
  // The callable both makes the claim and writes the reply, so nothing is written when the claim
  // throws. Grading refusals are not caught here and travel on to the caller of the handler.
  try {
    claim();
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, "未加入该考务阅卷组");
  } catch (const repository::NotFound& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace

// Reads the settings, saves them, then brings the open rounds in line. The two switches are
// optionals so that a body without them differs from one that says false; the threshold and the
// timeout start at 0 and have no such third state.
void Handler::UpdateGradingConfig(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  std::string mode;
  int threshold = 0;
  int timeout = 0;
  std::string policy;
  std::optional<bool> ai;
  std::optional<bool> omr;
  web::Binder b(c);
  b.Text("grading_mode", mode);
  b.Int("grading_score_threshold", threshold);
  b.Int("grading_claim_timeout_minutes", timeout);
  b.Text("grading_review_policy", policy);
  b.Bool("ai_grading_enabled", ai);
  b.Bool("omr_enabled", omr);
  // Checked once after the fields are bound and before anything is stored, so a malformed body
  // changes no setting.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  repository::ExamTask task;
  try {
    task = repository::UpdateExamTaskGradingConfig(store, task_id, mode, threshold, timeout, ai,
                                                   policy, omr);
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
  // Saved settings apply to the open rounds at once; the reply is the saved task either way.
  try {
    orvella::grading::Rounds(store, learning).ReconcileTask(task_id);
  } catch (const std::exception& e) {
    // Only logged, because the settings are already stored at this point and an error reply would
    // suggest that they were not.
    log::Warn("grading reconcile failed", {{"exam_task_id", task_id}, {"error", e.what()}});
  }
  c.JSON(200, repository::ToJSON(task));
}

// The group comes from the caller's own post and not from the request, so work is handed out for
// that group alone. There is no fallback for managers: without a post in the task the answer is
// 403.
void Handler::AssignGradingRound1(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  int64_t group = 0;
  try {
    group = repository::ResolveGraderGroupID(store, caller.user_id, task_id);
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, examkit::kErrNoGradingGroup);
  }
  try {
    const int made = orvella::grading::Rounds(store, learning).AssignRound1(task_id, group);
    c.JSON(200, web::ojson{{"assigned", made}});
  } catch (const repository::GradingRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

// The order matters: the assignment is read to learn its submission, the files and the mark are
// checked, the mark is stored, and the follow-up runs last. A request refused by one of the checks
// stores no mark.
void Handler::SubmitGradingScore(web::Context& c) const {
  const int64_t id = web::PathInt(c, "assignmentId");
  const auth::Claims& caller = middleware::StaffCaller(c);
  // Optional, so that a missing score stays distinct from a real score of 0 all the way to the
  // round service.
  std::optional<int64_t> score;
  std::string comment;
  web::json rubric;
  std::string action;
  web::Binder b(c);
  b.Int("score", score);
  b.Text("review_comment", comment);
  b.Raw("rubric_scores", rubric);
  b.Text("round_action", action);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // A missing or null rubric becomes an empty string, because dump() on a null value would give
  // the four letters "null". A rubric {"a": 2} becomes the text {"a":2}.
  const std::string rubric_text = rubric.is_null() ? "" : rubric.dump();

  const repository::GradingAssignment current = repository::GetGradingAssignment(store, id);
  // Has to stay ahead of Submit: a submission whose files fail the checksum test is answered with
  // 409 and gets no mark.
  if (!repository::SubmissionFilesMD5OK(store, current.submission_id)) {
    throw web::HttpError(409, "答卷包校验异常，请先处理篡改告警");
  }
  // No result is read from this call, so it can stop a bad score only by throwing.
  examkit::CheckSubmissionMark(store, current.submission_id, score);
  orvella::grading::Rounds rounds(store, learning);
  repository::GradingAssignment saved;
  try {
    saved = rounds.Submit(id, caller.user_id, score, comment, rubric_text);
  } catch (const repository::GradingRefusal& e) {
    throw web::HttpError(400, e.what());
  }
  try {
    // Works on the saved assignment and not on the copy read earlier, which is out of date once
    // the mark is stored. The round action is used only here; Submit does not receive it.
    rounds.AfterMark(saved, score, comment, rubric_text, action);
  } catch (const repository::GradingRefusal& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, ToJSON(saved));
}

// The path names only a submission, while a claim needs its exam task, so the task is looked up
// through the submission's session first.
void Handler::ClaimGrading(web::Context& c) const {
  const int64_t submission_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  repository::Submission sub;
  try {
    sub = repository::GetSubmission(store, submission_id);
  } catch (const repository::NotFound&) {
    // Caught separately from AnswerClaim, which would turn a missing record into a 400: an unknown
    // submission is a 404, a record missing during the claim itself is a 400.
    throw web::HttpError(404, "答卷不存在");
  }
  const std::optional<int64_t> task = repository::GetExamTaskIDBySessionID(store, sub.session_id);
  // The exception object is built only for its text, which goes out as a 400; the exception itself
  // is not thrown.
  if (!task) throw web::HttpError(400, repository::SessionServesNoExamSlot().what());
  AnswerClaim([&] {
    c.JSON(200,
           ToJSON(repository::ClaimGradingAssignment(store, *task, submission_id, caller.user_id)));
  });
}

// Needs only the task and the caller, as the round service picks the submission. It shares
// AnswerClaim with the direct claim, so both answer the refusals caught there alike.
void Handler::ClaimGradingRandom(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const auth::Claims& caller = middleware::StaffCaller(c);
  AnswerClaim([&] {
    c.JSON(200,
           ToJSON(orvella::grading::Rounds(store, learning).ClaimRandom(task_id, caller.user_id)));
  });
}

void Handler::ReleaseGrading(web::Context& c) const {
  const int64_t id = web::PathInt(c, "assignmentId");
  const auth::Claims& caller = middleware::StaffCaller(c);
  try {
    // The last argument tells the repository whether the caller is a manager. The handler makes no
    // ownership check of its own and only turns the repository's refusals into replies: no
    // permission gives 403, a refusal or a missing record gives 400.
    repository::ReleaseGradingAssignment(store, id, caller.user_id, IsManagerRole(caller.role));
  } catch (const repository::PermissionDenied&) {
    throw web::HttpError(403, "无权释放该任务");
  } catch (const repository::GradingRefusal& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::grading::rounds
