// The site content clear: one transaction that empties the chosen kinds of teaching content
// (experiments, papers, review templates, lesson plans, question-pool items, question tags,
// school semesters, exam bundles, the equipment catalogue), of every subject or of one. It spans
// the folders that own those tables and runs the statements each hands over, in a fixed order,
// each under a savepoint of its own (a missing table or column counts as no rows). It owns no
// table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ClearSiteContentOptions {
  bool experiments = true;
  bool question_banks = true;
  bool review_templates = true;
  bool lesson_plans = true;
  bool question_pool = true;
  bool question_tags = true;
  bool semesters = true;
  bool exam_bundles = true;
  bool equipment = true;
};

struct ClearSiteContentResult {
  std::map<std::string, int64_t> deleted;   // by step
  std::map<std::string, int64_t> detached;  // by "table.column"
  // Listed before the deletion, for the object purge (never in a reply).
  std::vector<int64_t> experiment_ids;
  std::vector<int64_t> question_bank_ids;
  std::vector<int64_t> question_pool_ids;
  std::vector<int64_t> lesson_plan_ids;
  int64_t minio_deleted = 0;
  std::vector<std::string> minio_errors;
};

inline constexpr char kNothingToClear[] = "请至少选择一类要清空的内容";

// Empties the chosen kinds (subject "" for every subject; exam bundles and semesters ignore it).
// All or nothing. Throws Refusal (invalid) kNothingToClear when no kind is chosen, and for a
// failed step "<step>: clear failed" (the cause nested and in what()).
ClearSiteContentResult ClearSiteContent(Store& store, const ClearSiteContentOptions& options,
                                        const std::string& subject);

}  // namespace orvella::repository
