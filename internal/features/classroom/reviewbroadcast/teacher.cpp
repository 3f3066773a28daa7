// Review broadcasts on the teacher's side: one piece of work put in front of the room (a title, a
// comment and optionally a submission of the session with its answer card and video), and the
// session's broadcasts.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/reviewbroadcast/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/reviewbroadcast/review_broadcast.h"
#include "internal/repository/reviewbroadcast/review_broadcast_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::classroom::reviewbroadcast {

namespace {

// The broadcast as the teacher sent it. The video fields may be empty, in which case FillWorkLinks
// can take them from the submission.
struct CreateBroadcastRequest {
  std::string title;
  std::string content;
  std::optional<int64_t> submission_id;
  std::string video_url;
  std::string video_object_key;
  std::string video_title;
};

}  // namespace

// Checks everything first, then saves, then pushes. The save must precede the push because the
// message carries the new broadcast's id, and the delivery counts and the session event follow
// because they describe what was done.
void Handler::CreateReviewBroadcast(web::Context& c) const {
  CreateBroadcastRequest req;
  web::Binder b(c);
  b.Text("title", req.title).Required().MaxLen(256);
  b.Text("content", req.content);
  b.Int("submission_id", req.submission_id);
  b.Text("video_url", req.video_url);
  b.Text("video_object_key", req.video_object_key);
  b.Text("video_title", req.video_title);
  if (!b.Ok()) return b.Fail();
  WorkLinks links{.video_url = text::TrimSpace(req.video_url),
                  .video_object_key = text::TrimSpace(req.video_object_key),
                  .video_title = text::TrimSpace(req.video_title)};

  const repository::Session s = lessonkit::ReadSession(store, c);
  // Checks the key the teacher sent against this session before FillWorkLinks makes a link from
  // it. A key taken from the submission is filled in later and rests on the session check of the
  // submission instead.
  if (!links.video_object_key.empty() &&
      !repository::SessionVideoKeyAllowed(links.video_object_key, s.id)) {
    throw web::HttpError(400, "invalid video_object_key");
  }

  repository::NewSessionReviewBroadcast nb;
  nb.session_id = s.id;
  nb.title = req.title;
  nb.content = req.content;
  // Holds JSON text, so a broadcast without a submission, or with one that has no scores, stores
  // an empty object and not an empty string.
  nb.rubric_scores = "{}";
  std::optional<repository::Submission> sub;
  // An absent id, 0 and negative numbers all mean a broadcast without a submission.
  if (req.submission_id && *req.submission_id > 0) {
    c.SetFailText("load submission failed");
    try {
      sub = repository::GetSubmission(store, *req.submission_id);
    } catch (const repository::NotFound&) {
      throw web::HttpError(400, "submission not found");
    }
    // Submissions are looked up by id alone, so this comparison is what keeps work of another
    // session out of the room.
    if (sub->session_id != s.id) throw web::HttpError(400, "submission does not belong to session");
    nb.reference_submission_id = sub->id;
    nb.reference_seat_no = sub->seat_no;
    nb.score = sub->score;
    nb.review_comment = sub->review_comment;
    nb.rubric_scores = sub->rubric_scores.empty() ? "{}" : sub->rubric_scores;
  }
  // Passing true stores the key of the submission's video with the broadcast, next to the link.
  // Without a submission the seat number is empty, but it is then not used for a title.
  FillWorkLinks(upload, sub ? &*sub : nullptr, nb.reference_seat_no, true, links);
  nb.video_url = links.video_url;
  nb.video_object_key = links.video_object_key;
  nb.video_title = links.video_title;
  nb.created_by = middleware::CallerID(c);

  c.SetFailText("save failed");
  repository::SessionReviewBroadcast bc = repository::CreateSessionReviewBroadcast(store, nb);
  // The picture link is not among the fields put in nb, so it is set on the returned record for
  // the reply to carry it.
  bc.image_url = links.image_url;

  push::ReviewBroadcastMessage m;
  m.broadcast_id = bc.id;
  m.session_id = s.id;
  m.title = req.title;
  m.content = req.content;
  m.seat_no = bc.reference_seat_no;
  m.score = bc.score;
  m.review_comment = bc.review_comment;
  m.image_url = links.image_url;
  m.video_url = bc.video_url;
  m.video_title = bc.video_title;
  const push::PushStats stats = push.ReviewBroadcast(s.lab_id, m);
  // The counts are known only after the push, so the saved row is updated afterwards. The same
  // numbers are then set on bc, which was read before the push, to keep the reply in step.
  lessonkit::FollowUp("broadcast counts", s.id, [&] {
    repository::UpdateSessionReviewBroadcastCounts(store, bc.id, stats.sent, stats.online);
  });
  bc.devices_sent = stats.sent;
  bc.devices_online = stats.online;
  lessonkit::AppendEventFromRequest(
      store, c, s.id, repository::session_event::kReviewBroadcast,
      web::ojson{{"broadcast_id", bc.id}, {"title", req.title}, {"seat_no", bc.reference_seat_no}});
  c.JSON(201, web::ojson{{"broadcast", repository::ToJSON(bc)},
                         {"push", {{"sent", stats.sent}, {"online", stats.online}}}});
}

// Returns the broadcasts in the order the store gives them, and an empty array when the session
// has none. No links are filled in here, unlike on creation.
void Handler::ListReviewBroadcasts(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c, "list failed");
  web::ojson items = web::ojson::array();
  for (const auto& bc : repository::ListSessionReviewBroadcasts(store, s.id)) {
    items.push_back(repository::ToJSON(bc));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::classroom::reviewbroadcast
