// The terminal's card list of the experiment library: enabled experiments only, paged 12 by
// default and at most 50, newest change first, each row with its cover picture and the number of
// its demonstration videos read from its media document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr int kCatalogDefaultPageSize = 12;
inline constexpr int kCatalogMaxPageSize = 50;

struct ExperimentCatalogItem {
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string grade;
  std::string summary;
  std::string purpose;
  std::string video_category;  // one of the five categories; "demo" for any other stored value
  bool eyepiece_enabled = false;
  std::string media_json;  // the stored document, "{}" when null
  // The info image of the media document, when it has a non-empty object key; the bucket is
  // "videos" when the document names none.
  std::string cover_bucket;
  std::string cover_object_key;
  int demo_video_count = 0;
  std::string updated_at;  // UTC, "2025-03-01T08:00:00Z"
};

struct ExperimentCatalogPage {
  std::vector<ExperimentCatalogItem> items;
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

// Every value empty adds no condition.
struct ExperimentCatalogFilter {
  std::string subject;
  std::string grade_level;
  std::string keyword;  // name, summary, purpose or principle, case-insensitive; % and _ match
  std::string grade;
  std::string video_category;  // a value outside the five categories filters "demo"
  std::string has_video;       // "with" or "without"; any other value matches nothing
};

// Page below 1 → 1, size below 1 → 12, above 50 → 50. Two statements: the count and the page.
ExperimentCatalogPage ListEnabledExperimentsPaged(Store& store, int page, int page_size,
                                                  const ExperimentCatalogFilter& f);

}  // namespace orvella::repository
