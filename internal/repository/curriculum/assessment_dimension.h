// The assessment dimension catalogue: "literacy" dimensions, each tied to one subject, and
// "ability" dimensions, tied to none, with the school stage they apply to. Other records refer to
// an entry by its code, which is stored trimmed and upper-cased and never changes after the insert.
// Each operation is one statement; refusals of the input are CatalogRefused with the text the
// catalogue's endpoints answer with, and database errors (a duplicate code, 23505; a subject the
// subject catalogue lacks, 23503) pass up unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct AssessmentDimension {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string dim_type;                     // "literacy" or "ability"
  std::optional<std::string> subject_code;  // none for an ability dimension
  std::string stage;                        // "compulsory", "senior", "both" or ""
  std::string description;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
  std::string created_at;  // UTC to the second, "…Z"
  std::string updated_at;
};

// The values of a create or an update; an update ignores the code.
struct AssessmentDimensionInput {
  std::string code;
  std::string name;
  std::string dim_type;
  std::string subject_code;
  std::string stage;
  std::string description;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// Entries matching the exact type and subject (each ignored when empty), enabled ones only unless
// include_disabled; by type, sort order, ID.
std::vector<AssessmentDimension> ListAssessmentDimensions(Store& store, const std::string& dim_type,
                                                          const std::string& subject_code,
                                                          bool include_disabled);
// Throws NotFound.
AssessmentDimension GetAssessmentDimension(Store& store, int64_t id);
// Throws CatalogRefused ("code required", "name required", "invalid dim_type", "subject_code
// required for literacy", "invalid stage").
AssessmentDimension CreateAssessmentDimension(Store& store, AssessmentDimensionInput in);
// Writes everything but the code; the code is not required. Throws CatalogRefused, NotFound.
AssessmentDimension UpdateAssessmentDimension(Store& store, int64_t id,
                                              AssessmentDimensionInput in);
// Throws NotFound when no row was deleted.
void DeleteAssessmentDimension(Store& store, int64_t id);

}  // namespace orvella::repository
