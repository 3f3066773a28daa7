// The latest review broadcast of a terminal's running session, with its links made for the
// terminal.
#include "internal/devicehandler/review_broadcast.h"

#include <optional>
#include <string>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/reviewbroadcast/review_broadcast.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/peerreview/peerreview.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

web::ojson ToJSON(const repository::SessionReviewBroadcast& b) {
  web::ojson j{{"id", b.id}, {"session_id", b.session_id}, {"title", b.title}, {"content", b.content}};
  if (b.reference_submission_id) j["reference_submission_id"] = *b.reference_submission_id;
  j["reference_seat_no"] = b.reference_seat_no;
  if (b.score) j["score"] = *b.score;
  j["review_comment"] = b.review_comment;
  if (!b.rubric_scores.empty()) {
    web::ojson scores = web::ojson::parse(b.rubric_scores, nullptr, false);
    if (!scores.is_discarded()) j["rubric_scores"] = std::move(scores);
  }
  if (b.created_by) j["created_by"] = *b.created_by;
  if (!b.creator_name.empty()) j["creator_name"] = b.creator_name;
  j["devices_sent"] = b.devices_sent;
  j["devices_online"] = b.devices_online;
  j["created_at"] = text::FormatRFC3339(b.created_at);
  if (!b.video_url.empty()) j["video_url"] = b.video_url;
  if (!b.video_object_key.empty()) j["video_object_key"] = b.video_object_key;
  if (!b.video_title.empty()) j["video_title"] = b.video_title;
  if (!b.image_url.empty()) j["image_url"] = b.image_url;
  return j;
}

bool SessionVideoKeyAllowed(std::string_view key, int64_t session_id) {
  if (key.find("..") != std::string_view::npos) return false;
  const std::string id = std::to_string(session_id);
  for (const std::string& prefix : {"lessons/" + id + "/", "recordings/sessions/" + id + "/"}) {
    if (key.size() > prefix.size() && key.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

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
    b.video_url = presign(kReviewVideoBucket, b.video_object_key);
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
