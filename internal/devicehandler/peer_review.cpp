// Peer review on the terminal: the terminal's state in its session's active task (its own
// assignments with links to each target's work, and how many reviewers look at its own work),
// and the submission of one review.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/peerreview/session_peer_review.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "pkg/peerreview/peerreview.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::devicehandler {

namespace {

// Links to the work of each assignment's target; nothing for a target without files or links.
void AttachTargetMedia(repository::Store& store, const upload::Uploads& upload,
                       const std::vector<repository::PeerReviewAssignment>& list,
                       std::vector<peerreview::Assignment>& forms) {
  // `list` and `forms` run in parallel: forms[i] must be the reply form of list[i], since the
  // media found for one is written to the other by index.
  std::vector<int64_t> ids;
  for (const auto& a : list) ids.push_back(a.target_submission_id);
  std::map<int64_t, std::vector<repository::PeerReviewTargetFile>> files;
  try {
    files = repository::ListPeerReviewTargetFiles(store, ids);
  } catch (const std::exception&) {
    // Links are an extra: when the files cannot be read, the forms stay as they are and the reply
    // goes out without them.
    return;
  }
  // Turns a failed link into an empty string, so one bad file costs only its own link and not the
  // rest of the list.
  auto presign = [&upload](const repository::PeerReviewTargetFile& f) {
    try {
      return upload.PresignedGetURL(f.bucket, f.object_key);
    } catch (const std::exception&) {
      return std::string();
    }
  };
  // Bounded by the shorter of the two lists, so a mismatch in length cannot index past either end.
  for (size_t i = 0; i < list.size() && i < forms.size(); ++i) {
    auto it = files.find(list[i].target_submission_id);
    if (it == files.end()) continue;
    peerreview::TargetMedia m;
    if (const auto* f = peerreview::FirstAnswerCard(it->second)) m.answer_card_url = presign(*f);
    if (const auto* f = peerreview::FirstVideo(it->second)) {
      m.video_url = presign(*f);
      // The role goes with the link and stays unset when no link could be made.
      if (!m.video_url.empty()) m.video_role = f->file_role;
    }
    if (!m.empty()) forms[i].target_media = std::move(m);
  }
}

// A score map of whole numbers, as a JSON object text; "null" when absent. Empty `err` when it
// reads.
std::string ReadScores(const web::json& raw, std::string& err) {
  // A null value inside the map counts as 0, so {"a": 3, "b": null} gives {"a":3,"b":0}. A
  // fraction is refused: {"a": 2.5} sets `err` to a text that quotes number 2.5. Negative whole
  // numbers pass, as no range is checked here.
  if (raw.is_null()) return "null";
  if (!raw.is_object()) {
    err = "json: cannot unmarshal " + std::string(raw.is_array() ? "array" : raw.is_string() ? "string" : raw.is_boolean() ? "bool" : "number") +
          " into field rubric_scores of type map[string]int";
    // The empty result is not JSON, so the caller has to look at `err` before it uses the return
    // value.
    return "";
  }
  web::json out = web::json::object();
  for (const auto& [k, v] : raw.items()) {
    if (v.is_null()) {
      out[k] = 0;
    } else if (v.is_number_integer()) {
      // Tests how the number was written, not its value: 3 passes, but 3.0 parses as a
      // floating-point number and is refused.
      out[k] = v;
    } else {
      err = "json: cannot unmarshal " +
            (v.is_number() ? "number " + v.dump() : std::string(v.is_string() ? "string" : v.is_boolean() ? "bool" : v.is_array() ? "array" : "object")) +
            " into field rubric_scores of type int";
      return "";
    }
  }
  return out.dump();
}

}  // namespace

// Failing to load the task or the assignments fails the request, while the target links and the
// reviewer count are optional and fall back to nothing or 0. No session and no active task both
// answer just "active": false.
void Handler::GetPeerReview(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, device_id);
  if (!active) return c.JSON(200, web::ojson{{"active", false}});
  c.SetFailText("load failed");
  std::optional<repository::PeerReviewTask> task =
      repository::GetActivePeerReviewTask(store, active->session.id);
  if (!task) return c.JSON(200, web::ojson{{"active", false}});

  c.SetFailText("load assignments failed");
  const std::vector<repository::PeerReviewAssignment> list =
      repository::ListPeerReviewAssignmentsForReviewer(store, task->id, device_id);
  peerreview::DeviceState state;
  state.task = repository::ToPeerReviewTaskDTO(*task);
  // Keeps the order of `list`, which AttachTargetMedia relies on to match forms with assignments.
  for (const auto& a : list) state.assignments.push_back(repository::ToPeerReviewAssignmentDTO(a));
  AttachTargetMedia(store, upload, list, state.assignments);
  try {
    const std::string seat = repository::GetSessionDeviceSeatNo(store, task->session_id, device_id);
    // Without a seat there is no target to count for, so the count keeps its initial value.
    if (!seat.empty()) {
      state.being_reviewed = repository::CountPeerReviewAssignmentsForTargetSeat(store, task->id, seat);
    }
  } catch (const std::exception&) {
    state.being_reviewed = 0;
  }
  state.display_mode = task->display_mode;
  c.JSON(200, web::ojson{{"active", true}, {"state", peerreview::ToJSON(state)}});
}

// Refusals come in a fixed order: malformed scores 400, unknown assignment 404, another terminal's
// assignment 403, and one that can no longer be submitted 409. The review is written only after
// all the earlier checks.
void Handler::SubmitPeerReview(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const int64_t id = web::PathInt(c);
  web::json scores_raw;
  std::string comment;
  int64_t total = 0;
  web::Binder b(c);
  // Taken raw so that ReadScores can check each value and word the error itself.
  b.Raw("rubric_scores", scores_raw);
  b.Text("comment", comment);
  b.Int("total_score", total);
  if (!b.Ok()) return b.Fail();
  std::string err;
  const std::string scores = ReadScores(scores_raw, err);
  if (!err.empty()) throw web::HttpError(400, err);

  repository::PeerReviewAssignment a;
  try {
    a = repository::GetPeerReviewAssignment(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "assignment not found");
  } catch (const std::exception&) {
    c.SetFailText("load failed");
    throw;
  }
  // Compares with the terminal of this request, because the ID in the path could name an
  // assignment of another reviewer.
  if (a.reviewer_device_id != device_id) throw web::HttpError(403, "not your assignment");
  try {
    // The row was found a moment ago, so NotFound at this point means it was submitted already or
    // has gone since, hence 409 and not 404. The returned row replaces `a` and feeds the reply.
    a = repository::SubmitPeerReviewAssignment(store, id, device_id, scores, comment, total);
  } catch (const repository::NotFound&) {
    throw web::HttpError(409, "already submitted or not found");
  } catch (const std::exception&) {
    c.SetFailText("submit failed");
    throw;
  }
  // A list of one, so the reply can use the same link building as the full state; forms[0]
  // therefore exists whatever happens to the links.
  std::vector<peerreview::Assignment> forms{repository::ToPeerReviewAssignmentDTO(a)};
  AttachTargetMedia(store, upload, {a}, forms);
  c.JSON(200, web::ojson{{"assignment", peerreview::ToJSON(forms[0])}});
}

}  // namespace orvella::devicehandler
