// Peer review on the terminal: the terminal's state in its session's active task (its own
// assignments with links to each target's work, and how many reviewers look at its own work),
// and the submission of one review.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/peerreview/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/peerreview/session_peer_review.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "internal/services/media/uploads/link.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::classroom::peerreview {

namespace {

// Links to the work of each assignment's target; nothing for a target without files or links,
// nor when the files cannot be read (logged).
void AttachTargetMedia(repository::Store& store, const upload::Uploads& upload, int64_t session_id,
                       const std::vector<repository::PeerReviewAssignment>& list,
                       std::vector<pr::Assignment>& forms) {
  // The files of all targets are fetched in one call and looked up by submission ID, instead of
  // one read per assignment.
  std::vector<int64_t> ids;
  for (const auto& a : list) ids.push_back(a.target_submission_id);
  std::map<int64_t, std::vector<repository::PeerReviewTargetFile>> files;
  // If the read fails, the map stays empty and every form goes out without links.
  lessonkit::FollowUp("peer review target files", session_id,
                      [&] { files = repository::ListPeerReviewTargetFiles(store, ids); });
  auto link = [&upload](const repository::PeerReviewTargetFile& f) {
    return upload::LinkOrEmpty(upload, f.bucket, f.object_key);
  };
  // Pairs the two lists by position, so `forms` must be in the order of `list`; both callers build
  // it that way.
  for (size_t i = 0; i < list.size() && i < forms.size(); ++i) {
    auto it = files.find(list[i].target_submission_id);
    if (it == files.end()) continue;
    pr::TargetMedia m;
    if (const auto* f = pr::FirstAnswerCard(it->second)) m.answer_card_url = link(*f);
    if (const auto* f = pr::FirstVideo(it->second)) {
      m.video_url = link(*f);
      // The role is given only along with a link, so a video whose link came out empty has
      // neither.
      if (!m.video_url.empty()) m.video_role = f->file_role;
    }
    // A target with no links at all keeps the field unset instead of getting an empty value.
    if (!m.empty()) forms[i].target_media = std::move(m);
  }
}

// Null would be called "object" here; ReadScores handles it before asking.
std::string KindOf(const web::json& v) {
  if (v.is_number()) return "number " + v.dump();
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  return "object";
}

// A score map of whole numbers, as a JSON object text; "null" when absent. Empty `err` when it
// reads.
std::string ReadScores(const web::json& raw, std::string& err) {
  // Absent scores are kept as the text "null", distinct from "{}" for an empty map.
  if (raw.is_null()) return "null";
  if (!raw.is_object()) {
    err = "json: cannot unmarshal " +
          std::string(raw.is_array()     ? "array"
                      : raw.is_string()  ? "string"
                      : raw.is_boolean() ? "bool"
                                         : "number") +
          " into field rubric_scores of type map[string]int";
    return "";
  }
  web::json out = web::json::object();
  for (const auto& [k, v] : raw.items()) {
    // A null score counts as 0, so {"a": null, "b": 3} becomes {"a":0,"b":3}. Only numbers written
    // as integers pass: 3.5 is refused, and so is 3.0, which the JSON library holds as a float.
    if (v.is_null()) {
      out[k] = 0;
    } else if (v.is_number_integer()) {
      out[k] = v;
    } else {
      err = "json: cannot unmarshal " + KindOf(v) + " into field rubric_scores of type int";
      return "";
    }
  }
  return out.dump();
}

}  // namespace

// Having no active session and having no active task give the same 200 with "active" false, so the
// terminal need not tell them apart. A failure to read the assignments fails the request, but
// target links and the reviewer count are extras whose failure still lets the state go out.
void Handler::GetDeviceState(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, device_id);
  if (!active) return c.JSON(200, web::ojson{{"active", false}});
  c.SetFailText("load failed");
  std::optional<repository::PeerReviewTask> task =
      repository::GetActivePeerReviewTask(store, active->session.id);
  if (!task) return c.JSON(200, web::ojson{{"active", false}});

  c.SetFailText("load assignments failed");
  const std::vector<repository::PeerReviewAssignment> list =
      repository::ListPeerReviewAssignmentsForReviewer(store, task->id, device_id);
  pr::DeviceState state;
  state.task = repository::ToPeerReviewTaskDTO(*task);
  // Keeps the order of `list`, which AttachTargetMedia relies on.
  for (const auto& a : list) state.assignments.push_back(repository::ToPeerReviewAssignmentDTO(a));
  AttachTargetMedia(store, upload, task->session_id, list, state.assignments);
  // A terminal without a seat in this session, or a failed read, leaves the number of reviewers at
  // its default.
  lessonkit::FollowUp("peer review reviewers of the seat", task->session_id, [&] {
    const std::string seat = repository::GetSessionDeviceSeatNo(store, task->session_id, device_id);
    if (!seat.empty()) {
      state.being_reviewed =
          repository::CountPeerReviewAssignmentsForTargetSeat(store, task->id, seat);
    }
  });
  state.display_mode = task->display_mode;
  c.JSON(200, web::ojson{{"active", true}, {"state", pr::ToJSON(state)}});
}

// The body is checked in full before the assignment is read, so a bad score gives 400 whatever the
// ID is. The owner is checked next, and the review is stored last.
void Handler::SubmitPeerReview(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const int64_t id = web::PathInt(c);
  web::json scores_raw;
  std::string comment;
  int64_t total = 0;
  web::Binder b(c);
  b.Raw("rubric_scores", scores_raw);
  b.Text("comment", comment);
  b.Int("total_score", total);
  if (!b.Ok()) return b.Fail();
  std::string err;
  const std::string scores = ReadScores(scores_raw, err);
  if (!err.empty()) throw web::HttpError(400, err);

  c.SetFailText("load failed");
  repository::PeerReviewAssignment a;
  try {
    a = repository::GetPeerReviewAssignment(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "assignment not found");
  }
  // Compared before writing so that another terminal's assignment gets a 403 of its own rather
  // than the 409 below.
  if (a.reviewer_device_id != device_id) throw web::HttpError(403, "not your assignment");
  c.SetFailText("submit failed");
  try {
    // The row was found just above, so NotFound here mostly means it was submitted already, for
    // instance by a repeated tap or by a demonstration score. `a` is replaced by the stored
    // result, which the reply then shows.
    a = repository::SubmitPeerReviewAssignment(store, id, device_id, scores, comment, total);
  } catch (const repository::NotFound&) {
    throw web::HttpError(409, "already submitted or not found");
  }
  // Lists of one element, so that the links are attached by the same code as in the state reply.
  std::vector<pr::Assignment> forms{repository::ToPeerReviewAssignmentDTO(a)};
  AttachTargetMedia(store, upload, a.session_id, {a}, forms);
  c.JSON(200, web::ojson{{"assignment", pr::ToJSON(forms[0])}});
}

}  // namespace orvella::features::classroom::peerreview
