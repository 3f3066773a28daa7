// The latest review broadcast of a terminal's running session, with its links made for the
// terminal.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/classroom/reviewbroadcast/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/reviewbroadcast/review_broadcast.h"
#include "internal/repository/reviewbroadcast/review_broadcast_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"

namespace orvella::features::classroom::reviewbroadcast {

void Handler::LatestReviewBroadcast(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const std::optional<repository::SessionWithDevice> active =
      lessonkit::FindActiveSession(store, c, device_id);
  if (!active) return c.JSON(200, web::ojson{{"item", nullptr}});
  c.SetFailText("load failed");
  repository::SessionReviewBroadcast b;
  try {
    b = repository::GetLatestSessionReviewBroadcast(store, active->session.id);
  } catch (const repository::NotFound&) {
    return c.JSON(200, web::ojson{{"item", nullptr}});
  }
  // The broadcast is shown even when its submission cannot be read, without that work's links.
  std::optional<repository::Submission> sub;
  if (b.reference_submission_id) {
    lessonkit::FollowUp("review broadcast submission", b.session_id, [&] {
      sub = repository::GetSubmission(store, *b.reference_submission_id);
    });
  }
  WorkLinks links{.image_url = b.image_url,
                  .video_url = b.video_url,
                  .video_object_key = b.video_object_key,
                  .video_title = b.video_title};
  FillWorkLinks(upload, sub ? &*sub : nullptr, b.reference_seat_no, false, links);
  b.image_url = links.image_url;
  b.video_url = links.video_url;
  b.video_title = links.video_title;
  c.JSON(200, web::ojson{{"item", repository::ToJSON(b)}});
}

}  // namespace orvella::features::classroom::reviewbroadcast
