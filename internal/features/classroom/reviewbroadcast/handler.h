// The endpoints of review broadcasts, on one record made once by RegisterReviewBroadcastRows.
#pragma once

#include <string>

#include "internal/features/classroom/reviewbroadcast/reviewbroadcast.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Submission;
}

namespace orvella::features::classroom::reviewbroadcast {

// The links of a broadcast's work, made for the one who is shown it (links.cpp).
struct WorkLinks {
  std::string image_url;
  std::string video_url;
  std::string video_object_key;
  std::string video_title;
};
// Fills in what is missing: from the referenced submission (`sub`, null for none) its answer
// card's link as the picture and, when the broadcast has neither a video link nor a video key,
// its camera video's link, titled "座位 <seat_no> 机位录像" when untitled (with the video's key
// when `keep_video_key`); then the link of a bare video key in the bucket "videos". A link that
// cannot be made stays empty, and so do the video's title and key.
void FillWorkLinks(const upload::Uploads& upload, const repository::Submission* sub,
                   const std::string& seat_no, bool keep_video_key, WorkLinks& links);

struct Handler : ReviewBroadcastDeps {
  // ---- Teacher (teacher.cpp)
  // POST /api/v1/lessons/:id/review-broadcasts
  void CreateReviewBroadcast(web::Context& c) const;
  // GET /api/v1/lessons/:id/review-broadcasts
  void ListReviewBroadcasts(web::Context& c) const;

  // ---- Terminal (terminal.cpp), usual refusal form
  // GET /api/v1/device/review-broadcast
  void LatestReviewBroadcast(web::Context& c) const;
};

}  // namespace orvella::features::classroom::reviewbroadcast
