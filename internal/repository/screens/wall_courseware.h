// The courseware on the room's wall display during a session (a web page, an image, a video or a
// PDF with its page and play-back position), kept as JSON in the session's wall_courseware column.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct WallCourseware {
  int64_t session_id = 0;
  bool active = false;     // false: the wall is cleared
  std::string asset_id;    // the console's identifier; left out of the JSON when empty
  std::string asset_type;  // "html", "image", "video" or "pdf"
  std::string title;       // left out of the JSON when empty
  std::string url;
  int64_t page = 1;         // at least 1
  int64_t page_count = 0;   // 0 when unknown
  bool playing = false;     // never true while inactive
  double current_time = 0;  // play-back position, at least 0
  int64_t updated_at = 0;   // Unix seconds
};

nlohmann::ordered_json ToJSON(const WallCourseware& w);
// Throws nlohmann's errors on a document that does not decode.
WallCourseware WallCoursewareFromJSON(const nlohmann::json& j);

// The stored courseware; while nothing is stored (NULL, empty or "null") an inactive one on page
// 1. A stored session ID of 0 reads as the session's, a page below 1 as 1. Throws NotFound for a
// missing session, the decoding error for a bad document.
WallCourseware GetSessionWallCourseware(Store& store, int64_t session_id);
// Stores the courseware whole and touches the session. Throws NotFound when no session has the ID.
void SaveSessionWallCourseware(Store& store, int64_t session_id, const WallCourseware& w);

}  // namespace orvella::repository
