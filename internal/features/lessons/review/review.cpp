// The teacher's review of a submission and the review progress of a session.
#include <optional>
#include <string>

#include "internal/features/lessons/review/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/review.h"
#include "internal/repository/submissions/submission.h"
#include "internal/repository/submissions/submission_json.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::review {

namespace {

// The body of a review; every key optional.
struct ReviewRequest {
  std::optional<int64_t> score;
  std::string review_comment;
  web::json rubric_scores;
};

}  // namespace

void Handler::PutSubmissionReview(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  ReviewRequest req;
  web::Binder b(c);
  b.Int("score", req.score);
  b.Text("review_comment", req.review_comment);
  b.Raw("rubric_scores", req.rubric_scores);
  if (!b.Ok()) return b.Fail();

  const int64_t reviewer = middleware::Caller(c).user_id;
  const std::string rubric = req.rubric_scores.is_null() ? "" : req.rubric_scores.dump();
  // A submission not ready for review or a score out of range is the store's 400 with its text,
  // a missing one 404 "not found"; a failed write is the route's failure.
  repository::Submission sub =
      repository::SaveSubmissionReview(store, id, reviewer, req.score, req.review_comment, rubric);

  for (auto& f : sub.files) {
    try {
      f.play_url = upload.PresignedGetURL(f.bucket, f.object_key);
    } catch (const std::exception& e) {
      log::Warn("presign reviewed file failed", {{"submission_id", sub.id},
                                                 {"object_key", f.object_key},
                                                 {"error", std::string(e.what())}});
      f.play_url.clear();
    }
  }
  web::ojson payload{{"submission_id", sub.id}, {"seat_no", sub.seat_no}, {"score", nullptr}};
  if (sub.score) payload["score"] = *sub.score;
  lessonkit::AppendEventFromRequest(store, c, sub.session_id,
                                    repository::session_event::kSubmissionReviewed, payload);
  c.JSON(200, ToJSON(sub));
}

void Handler::ReviewSummary(web::Context& c) const {
  lessonkit::ReadSessionLenient(store, c);
  c.SetFailText("summary failed");
  const repository::SessionReviewSummary s =
      repository::GetSessionReviewSummary(store, web::PathInt(c));
  c.JSON(200, web::ojson{{"total", s.total}, {"reviewed", s.reviewed}, {"avg_score", s.avg_score}});
}

}  // namespace orvella::features::lessons::review
