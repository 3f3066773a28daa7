/*
 * Completes a broadcast's links in two steps, first from the submission, if there is one, and then
 * from a bare video key. Values the caller has already filled in are kept.
 */
#include <string>

#include "internal/features/classroom/reviewbroadcast/handler.h"
#include "internal/repository/reviewbroadcast/review_broadcast_json.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/media/uploads/link.h"
#include "pkg/peerreview/peerreview.h"

namespace orvella::features::classroom::reviewbroadcast {

void FillWorkLinks(const upload::Uploads& upload, const repository::Submission* sub,
                   const std::string& seat_no, bool keep_video_key, WorkLinks& links) {
  if (sub != nullptr) {
    if (links.image_url.empty()) {
      if (const auto* f = peerreview::FirstAnswerCard(sub->files)) {
        links.image_url = upload::LinkOrEmpty(upload, f->bucket, f->object_key);
      }
    }
    if (links.video_url.empty() && links.video_object_key.empty()) {
      if (const auto* f = peerreview::FirstVideo(sub->files)) {
        links.video_url = upload::LinkOrEmpty(upload, f->bucket, f->object_key);
        // The key and title are set only along with a link. A key left without one would reach the
        // step below, which looks in the review video bucket and not in the file's own.
        if (!links.video_url.empty()) {
          if (keep_video_key) links.video_object_key = f->object_key;
          if (links.video_title.empty()) links.video_title = "座位 " + seat_no + " 机位录像";
        }
      }
    }
  }
  if (!links.video_object_key.empty() && links.video_url.empty()) {
    links.video_url =
        upload::LinkOrEmpty(upload, repository::kReviewVideoBucket, links.video_object_key);
  }
}

}  // namespace orvella::features::classroom::reviewbroadcast
