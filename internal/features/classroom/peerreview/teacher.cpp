// The teacher's peer review of a running lesson: start (with the assignments and the pushes to
// reviewers and reviewed terminals), the summary, close, demonstration scores and the broadcast
// of the best-rated work.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/peerreview/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/peerreview/assignment_build.h"
#include "internal/repository/peerreview/session_peer_review.h"
#include "internal/repository/reviewbroadcast/review_broadcast.h"
#include "internal/repository/reviewbroadcast/review_broadcast_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/media/uploads/link.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::peerreview {

namespace {

using repository::PeerReviewAssignment;
using repository::PeerReviewTask;

// The task's summary as a reply value: null when it cannot be built.
web::ojson SummaryOrNull(repository::Store& store, int64_t task_id) {
  // Used when the main work is already done or already refused, so a summary that fails is logged
  // and sent as null instead of turning a stored start, close or score into an error reply.
  try {
    return pr::ToJSON(repository::PeerReviewSummary(store, task_id));
  } catch (const std::exception& e) {
    log::Warn("peer review summary failed", {{"task_id", task_id}, {"error", pg::ErrorMessage(e)}});
    return nullptr;
  }
}

// The body of a start.
struct StartRequest {
  std::string assignment_mode;
  // Optional so that an absent value can be told from false: absent means anonymous.
  // `require_submitted` below works the same way and also defaults to true.
  std::optional<bool> anonymous;
  std::string display_mode;
  // Stays 0 when the body leaves it out; the draft given to the builder raises that to 1.
  int64_t assignments_per_reviewer = 0;
  std::optional<bool> require_submitted;
  std::vector<std::string> reviewer_seat_nos;
  std::vector<std::string> target_seat_nos;
  std::vector<repository::PeerReviewManualPair> manual_pairs;
};

// "manual_pairs": a list of objects with two texts; the binder's wording for a value of the
// wrong type. Empty when it reads.
std::string ReadManualPairs(const web::json& raw,
                            std::vector<repository::PeerReviewManualPair>& out) {
  // JSON null, which is also what an untouched value holds, means no manual pairs and is no error.
  if (raw.is_null()) return "";
  // Null is dealt with before each call, so what falls through to "object" is an object. A number
  // is quoted with its value: 5 gives "number 5".
  auto kind = [](const web::json& v) -> std::string {
    if (v.is_string()) return "string";
    if (v.is_number()) return "number " + v.dump();
    if (v.is_boolean()) return "bool";
    if (v.is_array()) return "array";
    return "object";
  };
  if (!raw.is_array()) {
    return "json: cannot unmarshal " + kind(raw) +
           " into field manual_pairs of type []lesson.manualPair";
  }
  for (const auto& e : raw) {
    repository::PeerReviewManualPair p;
    // A null entry still counts as a pair, with both seats empty; it is not dropped.
    if (e.is_null()) {
      out.push_back(p);
      continue;
    }
    if (!e.is_object()) {
      return "json: cannot unmarshal " + kind(e) +
             " into field manual_pairs of type lesson.manualPair";
    }
    // Both texts are read by the same steps through pointers into `p`, which is why `p` is moved
    // into the list only after this loop. Other keys are ignored, and a missing or null text
    // leaves the seat empty.
    for (auto [key, dest] :
         {std::pair<const char*, std::string*>{"reviewer_seat_no", &p.reviewer_seat_no},
          {"target_seat_no", &p.target_seat_no}}) {
      auto it = e.find(key);
      if (it == e.end() || it->is_null()) continue;
      if (!it->is_string()) {
        // For example, {"reviewer_seat_no": 3} gives "json: cannot unmarshal number 3 into field
        // manual_pairs.reviewer_seat_no of type string". Pairs read before the bad one stay in
        // `out`, so the caller must not use it after an error.
        return "json: cannot unmarshal " + kind(*it) + " into field manual_pairs." + key +
               " of type string";
      }
      *dest = it->get<std::string>();
    }
    out.push_back(std::move(p));
  }
  return "";
}

// Tells the room of a new task, each reviewer once per assignment, and each reviewed terminal
// once with its number of reviewers.
void NotifyPeerReviewStarted(push::Pusher& push, const repository::Session& s,
                             const PeerReviewTask& task,
                             const std::vector<PeerReviewAssignment>& list,
                             const std::vector<repository::Submission>& subs,
                             const std::vector<repository::SessionDevice>& devices) {
  // The payload holds the task and its display mode but no assignments, so the same value can go
  // to the room and to each reviewer.
  pr::DeviceState state;
  state.task = repository::ToPeerReviewTaskDTO(task);
  state.display_mode = task.display_mode;
  const web::ojson payload = pr::ToJSON(state);
  push.LessonPeerReview(s.lab_id, payload);

  // Counts assignments per reviewed submission before any push, because the first message to a
  // target already carries the full number: three assignments on submission 7 send
  // "being_reviewed": 3 once.
  std::map<int64_t, int64_t> reviewers_of;
  for (const auto& a : list) ++reviewers_of[a.target_submission_id];
  // Seats without a device, and devices without a seat, are left out; if a seat appears twice, the
  // later entry wins.
  std::map<std::string, std::string> device_at;
  for (const auto& d : devices) {
    if (!d.seat_no.empty() && !d.device_id.empty()) device_at[d.seat_no] = d.device_id;
  }
  std::map<int64_t, std::string> device_of_submission;
  for (const auto& sub : subs) device_of_submission[sub.id] = sub.device_id;

  std::map<int64_t, bool> told;
  for (const auto& a : list) {
    // Sent before the `told` test, because that test skips the rest of the loop for a repeated
    // target while its further reviewers must still hear of the task.
    push.LessonPeerReviewToDevice(a.reviewer_device_id, payload);
    // `emplace` reports false for a submission already seen. A target is marked here even if no
    // terminal is found for it below.
    if (!told.emplace(a.target_submission_id, true).second) continue;
    std::string target;
    // The device listed at the target's seat comes first; the device recorded on the submission is
    // only the fallback. If neither is known, the target is not told.
    auto at = device_at.find(text::TrimSpace(a.target_seat_no));
    if (at != device_at.end()) {
      target = at->second;
    } else if (auto it = device_of_submission.find(a.target_submission_id);
               it != device_of_submission.end()) {
      target = it->second;
    }
    if (target.empty()) continue;
    push.LessonPeerReviewTarget(
        target, web::ojson{{"active", true},
                           {"session_id", s.id},
                           {"task_id", task.id},
                           {"being_reviewed", reviewers_of[a.target_submission_id]}});
  }
}

}  // namespace

// No active task is an ordinary 200 with "active" false. A NotFound from the summary means
// something else, as the task was just read, and is therefore answered as 500.
void Handler::GetPeerReview(web::Context& c) const {
  c.SetFailText("load failed");
  std::optional<PeerReviewTask> task = repository::GetActivePeerReviewTask(store, web::PathInt(c));
  if (!task) return c.JSON(200, web::ojson{{"active", false}});
  c.SetFailText("summary failed");
  pr::Summary s;
  try {
    s = repository::PeerReviewSummary(store, task->id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "summary failed");
  }
  c.JSON(200, web::ojson{{"active", true}, {"summary", pr::ToJSON(s)}});
}

// Everything that can be refused or fail to load comes first, and the assignments are built in
// memory, so a refusal up to that point leaves nothing stored. Only then are the task and its
// assignments saved, the terminals told and the event logged.
void Handler::StartPeerReview(web::Context& c) const {
  StartRequest req;
  web::json pairs;
  web::Binder b(c);
  b.Text("assignment_mode", req.assignment_mode);
  b.Bool("anonymous", req.anonymous);
  b.Text("display_mode", req.display_mode);
  b.Int("assignments_per_reviewer", req.assignments_per_reviewer);
  b.Bool("require_submitted", req.require_submitted);
  b.Texts("reviewer_seat_nos", req.reviewer_seat_nos);
  b.Texts("target_seat_nos", req.target_seat_nos);
  b.Raw("manual_pairs", pairs);
  if (!b.Ok()) return b.Fail();
  if (std::string err = ReadManualPairs(pairs, req.manual_pairs); !err.empty()) {
    throw web::HttpError(400, err);
  }

  const repository::Session s =
      lessonkit::RequireSession(store, c,
                                {.running = true,
                                 .type = repository::kSessionLesson,
                                 .refusal = "session is not a running lesson"});
  // Throws on every call, so the code after a call to it is not reached. The 409 carries the
  // summary of the task that is already running, or null if that cannot be built. Both the early
  // check and the refusal from the store use it.
  auto refuse_active = [&](int64_t task_id) {
    throw web::HttpError::WithBody(409,
                                   web::ojson{{"error", "已有进行中的互评，请先结束再重新发起"},
                                              {"active", true},
                                              {"summary", SummaryOrNull(store, task_id)}});
  };
  // A failed read lets the start go on: the start itself refuses a second active task.
  std::optional<PeerReviewTask> active;
  lessonkit::FollowUp("read active peer review", s.id,
                      [&] { active = repository::GetActivePeerReviewTask(store, s.id); });
  if (active) refuse_active(active->id);

  // A blank mode means random, but an unknown one is refused. The display mode is more lenient:
  // anything other than full screen, even a misspelt word, becomes a window.
  std::string mode = text::TrimSpace(req.assignment_mode);
  if (mode.empty()) mode = pr::kModeRandom;
  if (mode != pr::kModeRandom && mode != pr::kModeGroup && mode != pr::kModeCrowd &&
      mode != pr::kModeManual) {
    throw web::HttpError(400, "invalid assignment_mode");
  }
  std::string display = text::TrimSpace(req.display_mode) == pr::kDisplayFullscreen
                            ? pr::kDisplayFullscreen
                            : pr::kDisplayWindow;
  // Must follow the choice above, since crowd mode overrides whatever display the teacher asked
  // for.
  if (mode == pr::kModeCrowd) display = pr::kDisplayFullscreen;

  c.SetFailText("load experiment failed");
  // The rubric comes from the session's experiment, so a lesson without one cannot start a review;
  // a missing experiment row gives the same 500.
  if (!s.experiment_id) throw web::HttpError(500, "load experiment failed");
  repository::Experiment exp;
  try {
    exp = repository::GetExperiment(store, *s.experiment_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "load experiment failed");
  }

  repository::NewPeerReviewTask nt;
  nt.session_id = s.id;
  nt.assignment_mode = mode;
  nt.anonymous = req.anonymous.value_or(true);
  nt.display_mode = display;
  nt.assignments_per_reviewer = req.assignments_per_reviewer;
  // The rubric is copied into the task, and the demonstration scores read this copy rather than
  // the experiment. An empty rubric is stored as the JSON list "[]".
  nt.rubric_snapshot = exp.rubric_json.empty() ? "[]" : exp.rubric_json;
  nt.created_by = middleware::CallerID(c);

  c.SetFailText("list submissions failed");
  const std::vector<repository::Submission> subs =
      repository::ListSubmissionsBySession(store, s.id);
  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> devices =
      repository::ListSessionDevices(store, s.id);

  // The builder sees the task as it will be stored; IDs are set when it is.
  PeerReviewTask draft;
  draft.session_id = s.id;
  draft.assignment_mode = mode;
  draft.anonymous = nt.anonymous;
  draft.display_mode = display;
  // At least 1, and capped so that the cast to int cannot overflow: 0 or a negative number becomes
  // 1, and 3 stays 3.
  draft.assignments_per_reviewer =
      static_cast<int>(std::clamp<int64_t>(req.assignments_per_reviewer, 1, 1 << 30));
  // Holds pointers to the draft, the submissions and the devices, all of which must stay alive and
  // unmoved until the build returns.
  repository::PeerReviewBuildInput in;
  in.task = &draft;
  in.submissions = &subs;
  in.require_submitted = req.require_submitted.value_or(true);
  in.devices = &devices;
  in.manual_pairs = req.manual_pairs;
  in.reviewer_seats = text::NormalizeSeatNos(req.reviewer_seat_nos);
  in.target_seats = text::NormalizeSeatNos(req.target_seat_nos);
  std::vector<PeerReviewAssignment> list;
  // The builder's own message becomes the text of the 400, so its wording reaches the teacher.
  try {
    list = repository::BuildPeerReviewAssignments(in, {});
  } catch (const repository::PeerReviewBuildError& e) {
    throw web::HttpError(400, e.what());
  }

  // Handed to the store by address, so that after an exception it tells whether creating the task
  // or saving the assignments failed; the starting value covers a failure before any progress.
  repository::PeerReviewStartStep step = repository::PeerReviewStartStep::kCreateTask;
  PeerReviewTask task;
  try {
    task = repository::StartPeerReviewTask(store, nt, list, &step);
  } catch (const repository::PeerReviewAlreadyActive& e) {
    // Another start got in after the read above, or that read failed. The ID comes from the
    // exception, because `active` is empty here.
    refuse_active(e.task_id);
  } catch (const std::exception&) {
    c.SetFailText(step == repository::PeerReviewStartStep::kCreateTask ? "create task failed"
                                                                       : "save assignments failed");
    // Only the reply's text was chosen; the original exception goes on unchanged.
    throw;
  }
  // The assignments were built before the task had an ID, so both IDs are filled in now.
  for (auto& a : list) {
    a.task_id = task.id;
    a.session_id = s.id;
  }

  // The task is already stored, so a failed push does not fail the start.
  lessonkit::FollowUp("peer review push", s.id,
                      [&] { NotifyPeerReviewStarted(push, s, task, list, subs, devices); });
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kPeerReviewStarted,
                                    web::ojson{{"task_id", task.id},
                                               {"assignments_total", list.size()},
                                               {"assignment_mode", mode}});
  c.JSON(200, web::ojson{{"task", pr::ToJSON(repository::ToPeerReviewTaskDTO(task))},
                         {"summary", SummaryOrNull(store, task.id)}});
}

// Unlike a start, this does not ask for a running lesson when it reads the session. An empty
// result means there was nothing to close and gives 404, while NotFound from the same call is the
// lost race and gives 500.
void Handler::ClosePeerReview(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  c.SetFailText("close failed");
  std::optional<PeerReviewTask> task;
  try {
    task = repository::CloseActivePeerReviewTask(store, s.id);
  } catch (const repository::NotFound&) {
    // Closed by someone else between the read and the update.
    throw web::HttpError(500, "close failed");
  }
  if (!task) throw web::HttpError(404, "no active peer review");
  // Only the task is set: the room learns its new state from it, and no assignments or display
  // mode go along.
  pr::DeviceState state;
  state.task = repository::ToPeerReviewTaskDTO(*task);
  lessonkit::FollowUp("peer review push", s.id,
                      [&] { push.LessonPeerReview(s.lab_id, pr::ToJSON(state)); });
  lessonkit::AppendEventFromRequest(store, c, s.id, repository::session_event::kPeerReviewClosed,
                                    web::ojson{{"task_id", task->id}});
  c.JSON(200, web::ojson{{"task", pr::ToJSON(repository::ToPeerReviewTaskDTO(*task))},
                         {"summary", SummaryOrNull(store, task->id)}});
}

// Scores one open assignment per call, so a caller repeats it until "done" is true. Scoring the
// last one still answers false: with two open assignments, three calls reply false, false, true.
void Handler::SimulatePeerReviewScore(web::Context& c) const {
  // The body is optional. If it cannot be read, `wanted` stays 0, which stands for any open
  // assignment; the inner scope keeps a half-read value from getting out.
  int64_t wanted = 0;
  {
    web::Binder b(c);
    int64_t v = 0;
    b.Int("assignment_id", v);
    if (b.Ok()) wanted = v;
  }
  c.SetFailText("load failed");
  std::optional<PeerReviewTask> task = repository::GetActivePeerReviewTask(store, web::PathInt(c));
  if (!task) throw web::HttpError(409, "no active peer review");
  c.SetFailText("list failed");
  const std::vector<PeerReviewAssignment> list =
      repository::ListPeerReviewAssignments(store, task->id);
  const PeerReviewAssignment* pick = nullptr;
  // Takes the first open assignment in list order, or the wanted one. A wanted assignment that is
  // already submitted, or is not part of this task, leaves `pick` null, and the reply says "done"
  // even if others are still open.
  for (const auto& a : list) {
    if (a.status == pr::kAssignmentSubmitted) continue;
    if (wanted > 0 && a.id != wanted) continue;
    pick = &a;
    break;
  }
  if (pick == nullptr) {
    return c.JSON(200, web::ojson{{"done", true}, {"summary", SummaryOrNull(store, task->id)}});
  }
  // Computed from the task's own copy of the rubric and the reviewer's seat number.
  const pr::SimulatedScores sim =
      pr::SimulatedPeerScores(pr::RubricItems(task->rubric_snapshot), pick->reviewer_seat_no);
  // Made an object explicitly: with no rubric items it is stored as "{}", where a default value
  // would be written as "null".
  web::ojson scores = web::ojson::object();
  for (const auto& [k, v] : sim.scores) scores[k] = v;
  c.SetFailText("simulate failed");
  try {
    // Goes through the same store call as a terminal's own review, under the reviewer's device ID.
    repository::SubmitPeerReviewAssignment(store, pick->id, pick->reviewer_device_id, scores.dump(),
                                           sim.comment, sim.total);
  } catch (const repository::NotFound&) {
    // The reviewer's own submission came first.
    throw web::HttpError(500, "simulate failed");
  }
  c.JSON(200, web::ojson{{"done", false},
                         {"seat_no", pick->reviewer_seat_no},
                         {"summary", SummaryOrNull(store, task->id)}});
}

// Works on the session's latest task, not the active one, so results can still be broadcast after
// the task is closed. The row is created before the push because the message carries its ID; the
// delivery counts are known only afterwards and are added last.
void Handler::BroadcastPeerReviewSummary(web::Context& c) const {
  // The title is optional: an unreadable body or a blank text leaves it empty, and a default is
  // made below.
  std::string title;
  {
    web::Binder b(c);
    std::string v;
    b.Text("title", v);
    if (b.Ok()) title = text::TrimSpace(v);
  }
  const repository::Session s = lessonkit::ReadSession(store, c);
  c.SetFailText("load failed");
  PeerReviewTask task;
  try {
    task = repository::GetLatestPeerReviewTaskForSession(store, s.id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "no peer review task");
  }
  c.SetFailText("broadcast failed");
  // Stays empty if the task is gone, which then gets the same 400 as a task with no reviewed
  // targets.
  std::optional<pr::Summary> summary;
  try {
    summary = repository::PeerReviewSummary(store, task.id);
  } catch (const repository::NotFound&) {
    // The task went away since it was read: nothing to broadcast.
  }
  if (!summary || summary->target_summaries.empty()) {
    throw web::HttpError(400, "no peer review results to broadcast");
  }
  // Taking the front relies on the check for an empty list above. The strict comparison keeps the
  // earlier target on a tie: averages 80, 90, 90 pick the second.
  const pr::TargetSummary* best = &summary->target_summaries.front();
  for (const auto& t : summary->target_summaries) {
    if (t.avg_score > best->avg_score) best = &t;
  }
  repository::Submission sub;
  try {
    sub = repository::GetSubmission(store, best->target_submission_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "target submission not found");
  }

  if (title.empty()) title = "学生互评优秀样例 · " + best->display_label;
  std::vector<std::string> lines{"互评均分：" + pr::OneDecimal(best->avg_score)};
  // At most three comments follow the average, in summary order, so five comments give a text of
  // four lines.
  for (size_t i = 0; i < best->comments.size() && i < 3; ++i) {
    lines.push_back("· " + best->comments[i]);
  }
  const std::string content = text::Join(lines, "\n");
  // The whole-number score drops the fraction without rounding, so 89.7 is sent as 89; the text
  // above keeps one decimal.
  const int64_t score = static_cast<int64_t>(std::trunc(best->avg_score));

  // Turns a missing file into an empty link, so a submission without an answer card or a video can
  // still be broadcast.
  auto link = [&](const repository::SubmissionFile* f) -> std::string {
    return f == nullptr ? "" : upload::LinkOrEmpty(upload, f->bucket, f->object_key);
  };
  const std::string image_url = link(pr::FirstAnswerCard(sub.files));
  const std::string video_url = link(pr::FirstVideo(sub.files));

  // The same text fills both the content and the review comment, here and in the message. The
  // image link goes only into the message; this record takes just the video's.
  repository::NewSessionReviewBroadcast nb;
  nb.session_id = s.id;
  nb.title = title;
  nb.content = content;
  nb.reference_submission_id = sub.id;
  nb.reference_seat_no = sub.seat_no;
  nb.score = score;
  nb.review_comment = content;
  nb.rubric_scores = "{}";
  nb.video_url = video_url;
  nb.video_title = title;
  nb.created_by = middleware::CallerID(c);
  repository::SessionReviewBroadcast bc = repository::CreateSessionReviewBroadcast(store, nb);

  push::ReviewBroadcastMessage m;
  m.broadcast_id = bc.id;
  m.session_id = s.id;
  m.title = title;
  m.content = content;
  m.seat_no = bc.reference_seat_no;
  m.score = score;
  m.review_comment = content;
  m.image_url = image_url;
  m.video_url = video_url;
  m.video_title = title;
  const push::PushStats stats = push.ReviewBroadcast(s.lab_id, m);
  // The message is already out, so failing to save the counts does not fail the request.
  lessonkit::FollowUp("broadcast counts", s.id, [&] {
    repository::UpdateSessionReviewBroadcastCounts(store, bc.id, stats.sent, stats.online);
  });
  // `bc` was read before the push, so the counts are copied in by hand for the reply.
  bc.devices_sent = stats.sent;
  bc.devices_online = stats.online;
  lessonkit::AppendEventFromRequest(
      store, c, s.id, repository::session_event::kPeerReviewBroadcast,
      web::ojson{{"broadcast_id", bc.id}, {"task_id", task.id}, {"title", title}});
  c.JSON(200, web::ojson{{"broadcast", repository::ToJSON(bc)},
                         {"push", {{"sent", stats.sent}, {"online", stats.online}}}});
}

}  // namespace orvella::features::classroom::peerreview
