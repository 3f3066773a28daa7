// The latest review broadcast of a terminal's running session, with its links made for the
// terminal.
#include <optional>
#include <string>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/reviewbroadcast/review_broadcast.h"
#include "internal/repository/reviewbroadcast/review_broadcast_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/peerreview/peerreview.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

namespace {

// The broadcast's links for a terminal: the referenced submission's answer card and (without a
// video of the broadcast's own) its camera video, then a bare video key in "videos". A link that
// cannot be made stays empty; a stored link is handed out as stored.
void EnrichReviewBroadcast(repository::Store& store, const upload::Uploads& upload,
                           repository::SessionReviewBroadcast& b) {
  auto presign = [&upload](std::string_view bucket, std::string_view key) {
    try {
      return upload.PresignedGetURL(std::string(bucket), std::string(key));
    } catch (const std::exception&) {
      return std::string();
    }
  };
  if (b.reference_submission_id) {
    std::optional<repository::Submission> sub;
    try {
      sub = repository::GetSubmission(store, *b.reference_submission_id);
    } catch (const std::exception&) {
      sub.reset();
    }
    if (sub) {
      if (b.image_url.empty()) {
        if (const auto* f = peerreview::FirstAnswerCard(sub->files)) {
          b.image_url = presign(f->bucket, f->object_key);
        }
      }
      if (b.video_url.empty() && b.video_object_key.empty()) {
        if (const auto* f = peerreview::FirstVideo(sub->files)) {
          b.video_url = presign(f->bucket, f->object_key);
          if (!b.video_url.empty() && b.video_title.empty()) {
            b.video_title = "座位 " + b.reference_seat_no + " 机位录像";
          }
        }
      }
    }
  }
  if (!b.video_object_key.empty() && b.video_url.empty()) {
    b.video_url = presign(repository::kReviewVideoBucket, b.video_object_key);
  }
}

}  // namespace

void Handler::LatestReviewBroadcast(web::Context& c) const {
  const std::string& device_id = middleware::Terminal(c).device_id;
  const std::optional<repository::SessionWithDevice> active = FindActiveSession(c, device_id);
  if (!active) return c.JSON(200, web::ojson{{"item", nullptr}});
  repository::SessionReviewBroadcast b;
  try {
    b = repository::GetLatestSessionReviewBroadcast(store, active->session.id);
  } catch (const repository::NotFound&) {
    return c.JSON(200, web::ojson{{"item", nullptr}});
  } catch (const std::exception&) {
    c.SetFailText("load failed");
    throw;
  }
  EnrichReviewBroadcast(store, upload, b);
  c.JSON(200, web::ojson{{"item", ToJSON(b)}});
}

}  // namespace orvella::devicehandler
