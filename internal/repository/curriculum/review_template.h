// Review templates: ready-made comments for reviewing a submission ("submission") or for a
// review broadcast to the class ("broadcast"), general or tied to one experiment. The store keeps
// what it is given; the callers check the category and trim the texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/curriculum/creator_check.h"

namespace orvella::repository {

struct ReviewTemplate {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string category;
  std::string title;
  std::string body;
  std::optional<int64_t> experiment_id;  // none: a general template
  std::string experiment_name;           // "" when none or the experiment row is gone
  std::optional<int64_t> created_by;     // never changed after the insert
  std::string creator_name;              // the creator's display name only
  int sort_order = 0;
  TimePoint created_at;
  TimePoint updated_at;
};

using ReviewTemplateListPage = PageOf<ReviewTemplate>;

// Ordered by sort order, then newest first. A non-empty category matches exactly; with an
// experiment, its templates and the general ones. Paged by PageReq's rule (two statements).
ReviewTemplateListPage ListReviewTemplatesPaged(Store& store, const std::string& category,
                                                std::optional<int64_t> experiment_id, PageReq page);
std::vector<ReviewTemplate> ListReviewTemplates(Store& store, const std::string& category,
                                                std::optional<int64_t> experiment_id);

// Throws NotFound.
ReviewTemplate GetReviewTemplate(Store& store, int64_t id);
// Inserts name, category, title, body, experiment, creator and sort order as given; database
// refusals pass up unchanged.
ReviewTemplate CreateReviewTemplate(Store& store, const ReviewTemplate& t);
// Replaces name, category, title, body, experiment (none: general) and sort order; the creator
// stays. Throws NotFound, and PermissionDenied when `editor` is given and may not change it.
ReviewTemplate UpdateReviewTemplate(Store& store, int64_t id, const ReviewTemplate& t,
                                    const std::optional<CreatorCheck>& editor = std::nullopt);
// Throws NotFound and PermissionDenied as UpdateReviewTemplate.
void DeleteReviewTemplate(Store& store, int64_t id,
                          const std::optional<CreatorCheck>& editor = std::nullopt);

}  // namespace orvella::repository
