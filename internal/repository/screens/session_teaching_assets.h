// A session's teaching assets: the files a teacher brings into one lesson (slides, pictures,
// videos, other files) and kept screen recordings, stored as one JSON list in the session's row
// (column teaching_assets) in the order they were added. Entries are only ever appended.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct TeachingAsset {
  std::string id;          // the upload ID, or a recording's own UUID
  std::string asset_type;  // "pdf", "image", "video" or "file"
  std::string title;
  std::string file_name;
  std::string object_key;
  std::string bucket;
  std::string play_url;
  int64_t size_bytes = 0;   // as known when the entry was added
  int64_t uploaded_at = 0;  // Unix seconds
};

// The entry as stored and answered: "title" left out when empty, "size_bytes" when 0.
nlohmann::ordered_json ToJSON(const TeachingAsset& a);

// The session's list; empty when the column is NULL, empty, "null" or "[]". Throws NotFound when
// the session has no row, and the decoding error of a list that does not read.
std::vector<TeachingAsset> ListSessionTeachingAssets(Store& store, int64_t session_id);

// Appends the entry to the session's list under the session row's lock (one transaction), so
// that appends landing on one session at once all keep their entries. When the list already
// holds an entry with the same id, nothing is added and that stored entry is returned; otherwise
// the new entry is. Throws NotFound when the session has no row and the decoding error of a
// stored list that does not read (nothing is written then). Three statements.
TeachingAsset AppendSessionTeachingAsset(Store& store, int64_t session_id,
                                         const TeachingAsset& asset);

}  // namespace orvella::repository
