/*
 * Takes a terminal's work from the opening of an upload to the hand-in of the seat's submission.
 * Opening and handing in both start from the terminal's active session and the candidate check,
 * while reporting an upload complete relies on the terminal and the upload id alone. The hand-in
 * closes the recordings, checks for missing videos and an exam's answer card, and only then
 * finishes the submission; event, progress, grading and learning steps follow. The route's fail
 * text is switched around steps that may throw, so that an uncaught error is answered in that
 * step's words.
 */
#include "internal/features/media/uploads/handler.h"

#include <exception>

#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/roster/lesson_roster.h"
#include "internal/repository/sessions/hand_in.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/grading/queues/grading.h"
#include "internal/services/learning/evidence/learning.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/media/recorder/recorder.h"
#include "internal/services/media/uploads/service.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::mediaarea::uploads {
namespace {

using web::ojson;

// Marked noreturn, so code after a failed check or a catch block ending in it can rely on never
// being reached.
[[noreturn]] void Refuse(int status, std::string_view error) {
  throw web::HttpError(status, error);
}

// The terminal's running or pending session: 409 "no active session" without one, a failed read
// 500 "lookup session failed". The route's own 500 text holds again afterwards.
repository::SessionWithDevice ActiveSession(web::Context& c, repository::Store& store,
                                            std::string_view device_id) {
  // Copied before the text is replaced, because the restore below needs the old words. When the
  // read throws, the restore is skipped and the lookup text stays for the answer.
  const std::string route_text = c.FailText();
  c.SetFailText("lookup session failed");
  repository::SessionWithDevice out;
  try {
    out = repository::GetActiveSessionForDevice(store, device_id);
  } catch (const repository::NotFound&) {
    Refuse(409, "no active session");
  }
  c.SetFailText(route_text);
  return out;
}

}  // namespace

// Keeps the order of the roles given. One role gives the prefix and its label with no separator;
// an empty list gives the prefix alone.
std::string MissingVideosDetail(const std::vector<std::string>& roles) {
  std::string labels;
  for (const std::string& role : roles) {
    if (!labels.empty()) labels += "、";
    labels += seatcamera::Label(role);
  }
  return "缺少录像：" + labels;
}

// The order of the checks matters: session state and candidate come before the body is read, and
// the upload policy before a slot is asked for, so a refused terminal opens no upload.
void Handler::InitUpload(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const repository::SessionWithDevice active = ActiveSession(c, store, device_id);
  // The lookup also returns a pending session, which takes no uploads yet.
  if (active.session.status != repository::kSessionRunning) Refuse(409, "session not running");
  // An upload makes the seat's submission: an exam seat starts one only for its logged-in
  // candidate, as it hands in.
  lessonkit::RequireVerifiedCandidate(store, c, active);

  upload::InitRequest req;
  web::Binder b(c);
  b.Text("file_role", req.file_role).Required();
  b.Text("content_type", req.content_type);
  b.Text("file_name", req.file_name);
  if (!b.Ok()) return b.Fail();

  ojson policy = upload.UploadPolicyForSession(active.session.id, active.device.seat_no);
  // Only an explicit false blocks; a policy without "upload_allowed" lets the upload go on. The
  // refusal sends the whole policy along with the error.
  if (policy.contains("upload_allowed") && policy["upload_allowed"] == false) {
    throw web::HttpError::WithBody(
        429, ojson{{"error", "priority_upload_pending"}, {"upload_policy", std::move(policy)}});
  }
  upload::InitResponse out;
  // The kind of failure picks the status: Refused gives 400, LimitReached 429 and any other upload
  // Error 500. Other exceptions are left to the route.
  try {
    out = upload.InitUpload(device_id, active.session.id, req);
  } catch (const upload::Refused& e) {
    Refuse(400, e.what());
  } catch (const upload::LimitReached& e) {
    Refuse(429, e.what());
  } catch (const upload::Error& e) {
    Refuse(500, e.what());
  }
  c.JSON(200, upload::ToJSON(out));
}

// Asks for no active session, so a session that ended after the upload began does not by itself
// stop the report here; the upload service decides from the terminal and the upload id.
void Handler::CompleteUpload(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  upload::CompleteRequest req;
  web::Binder b(c);
  b.Text("upload_id", req.upload_id).Required();
  b.Text("md5", req.md5).Required();
  b.Int("size_bytes", req.size_bytes).Required().Min(0);
  if (!b.Ok()) return b.Fail();

  try {
    upload.CompleteUpload(device_id, req);
  } catch (const upload::Error& e) {
    Refuse(400, e.what());
  }
  // Reached only once the completion was accepted. The role is not known here, so the queue is
  // handed the id of every completed upload.
  omr.TryEnqueueAfterAnswerCardUpload(req.upload_id);
  c.JSON(200, ojson{{"ok", true}});
}

// Has three parts: preparation and checks that may refuse, the finish itself, and follow-ups that
// no longer change the answer. A refusal for missing videos or a missing answer card comes after
// the submission was requested and the recordings were finalized, so a terminal that tries again
// passes through those steps once more.
void Handler::FinishSubmission(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const repository::SessionWithDevice active = ActiveSession(c, store, device_id);
  const repository::Session& session = active.session;
  // An exam seat hands in only its logged-in candidate's work.
  lessonkit::RequireVerifiedCandidate(store, c, active);
  constexpr char kFinishFailed[] = "finish submission failed";
  c.SetFailText(kFinishFailed);

  // A failure here does not stop the hand-in, since the finish below works from session and
  // device. Without the value the event lacks "seat_no", both grading queues are skipped, and an
  // exam that demands an answer card is refused.
  std::optional<repository::Submission> submission;
  try {
    submission = repository::GetOrCreateSubmission(store, session.id, device_id);
  } catch (const std::exception& e) {
    log::Warn("finish: get submission failed",
              {{"device_id", device_id}, {"error", pg::ErrorMessage(e)}});
  }

  c.SetFailText("finalize recordings failed");
  // Must come before the merge, so that recordings still running are closed when the merge works
  // out which roles are missing.
  recorder.FinalizeSeatRecordings(session.id, device_id);
  c.SetFailText(kFinishFailed);
  // The seat's stored recordings join the submission; a seat the terminal does not hold, or a
  // session or experiment that is gone, is refused with its own text.
  std::vector<std::string> missing;
  try {
    missing = repository::MergeSubmissionRecordings(store, session.id, device_id);
  } catch (const repository::DeviceSeatNotFound& e) {
    Refuse(400, e.what());
  } catch (const repository::NotFound& e) {
    Refuse(400, e.what());
  }
  // A lesson whose classroom practice has started may hand in without its videos. An exam, or a
  // lesson with no practice start, is refused for even one missing role.
  const bool practice_lesson =
      session.session_type == repository::kSessionLesson && session.classroom_practice_started_at;
  if (!missing.empty() && !practice_lesson) {
    throw web::HttpError::WithBody(409, ojson{{"error", "missing_camera_videos"},
                                              {"missing_roles", missing},
                                              {"detail", MissingVideosDetail(missing)}});
  }

  const bool exam = session.session_type == repository::kSessionExam;
  std::optional<repository::ExamTask> task;
  if (exam) {
    try {
      task = repository::GetExamTaskForSession(store, session.id);
    } catch (const repository::NotFound&) {
      task.reset();  // no exam task: the answer-card check and the progress report are skipped
    }
  }
  if (task && task->require_answer_card_upload) {
    // Without the submission (its read failed above) the card cannot be checked either.
    if (!submission) Refuse(500, "check answer card failed");
    // This text covers the file lookup alone; the route's text is back before the missing card is
    // judged.
    c.SetFailText("check answer card failed");
    const bool has_card = repository::HasSubmissionFileRole(store, submission->id, "answer_card");
    c.SetFailText(kFinishFailed);
    if (!has_card) {
      throw web::HttpError::WithBody(
          409, ojson{{"error", "missing_answer_card"}, {"detail", "请先上传答题卡照片后再交卷"}});
    }
  }

  // The submission is the candidate's logged in at the seat (an exam's), nobody else's.
  const std::optional<int64_t> candidate =
      exam ? active.device.verified_candidate_id : std::nullopt;
  // Kept apart from submission->id because submission may be empty here; the lesson link and the
  // learning record need an id in either case.
  int64_t finished_id = 0;
  try {
    finished_id = repository::FinishSubmission(store, session.id, device_id, candidate);
  } catch (const repository::SubmissionNotFinishable& e) {
    Refuse(400, e.what());
  }

  // What follows reports nothing back.
  try {
    // Each follow-up down to the lesson link has its own catch, so one that fails is logged, the
    // next still runs and the terminal still gets its 200.
    ojson payload{{"device_id", device_id}};
    if (submission) payload["seat_no"] = submission->seat_no;
    repository::AppendSessionEvent(store, session.id,
                                   repository::session_event::kSubmissionSubmitted, std::nullopt,
                                   payload.dump());
  } catch (const std::exception& e) {
    log::Warn("append session event failed", {{"error", pg::ErrorMessage(e)}});
  }
  if (exam && task) {
    try {
      sync.NotifyExamExecutionProgress(task->id, "submission");
    } catch (const std::exception& e) {
      log::Warn("report exam progress failed",
                {{"exam_task_id", task->id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  if (submission) {
    try {
      // The settings are read inside the try as well, so a failure in reading them is logged like
      // a failed enqueue.
      if (ai_grading.Enabled()) {
        ai_grading.EnqueueAIGradingJob(submission->id, ai_grading.BaseURL(),
                                       ai_grading.MaxRetries());
      }
    } catch (const std::exception& e) {
      log::Warn("enqueue ai grading failed", {{"error", pg::ErrorMessage(e)}});
    }
  }
  if (submission) {
    try {
      omr.TryEnqueueOnFinishSubmission(session.id, device_id, submission->id);
    } catch (const std::exception& e) {
      log::Warn("enqueue answer card failed",
                {{"submission_id", submission->id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  if (!exam) {
    // A lesson's hand-in belongs to the class's student its answer sheet names.
    try {
      // An exam needs no such link, as its candidate was already passed to the finish.
      repository::LinkLessonHandInToStudent(store, finished_id);
    } catch (const std::exception& e) {
      log::Warn("link lesson hand-in failed",
                {{"submission_id", finished_id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  // Runs for lessons and exams alike, after the link, so a student linked to the lesson's hand-in
  // is already in place.
  learning.RecordLearningFromSubmission(finished_id, std::nullopt);  // never fails
  c.JSON(200, ojson{{"ok", true}, {"status", "submitted"}});
}

}  // namespace orvella::features::mediaarea::uploads
