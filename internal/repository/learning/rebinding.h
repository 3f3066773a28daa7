// Moving learning evidence to another curriculum node: one line, or every weak-match line of a
// class that passes a set of filters (with a dry run that only previews them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

// Moves the line to the node (textbook 0: the line's own), records where it came from under the
// payload's "rebinding", marks the detail ";rebind" once, then sets the student's state on the
// target node to "practiced" with a "弱匹配改绑" line (best effort). Returns the line read back.
// NotFound when the line is missing or of another class; LearningRefused "invalid learning
// node", "textbook_id required".
LearningEvidence RebindLearningEvidenceNode(Store& store, int64_t evidence_id, int64_t org_class_id,
                                            const std::string& node_type, int64_t node_id,
                                            int64_t textbook_id,
                                            std::optional<int64_t> acting_user);

struct BatchRebindPreviewItem {
  int64_t evidence_id = 0;
  int64_t org_student_id = 0;
  std::string student_name;
  std::string experiment_name;
  double match_score = 0;
  std::string title;
};

struct BatchRebindWeakMatchResult {
  int64_t matched = 0;
  int64_t updated = 0;
  std::vector<int64_t> evidence_ids;
  std::vector<BatchRebindPreviewItem> preview;
};

struct BatchRebindFilter {
  int64_t org_student_id = 0;  // 0: every student
  std::string experiment_name;
  std::string matched_token;
  double min_match_score = 0;
};

// Among the class's 500 newest weak-match experiment lines that pass the filter, previews each
// and, unless `dry_run`, moves each (a line without a textbook, or whose move fails, is skipped).
// LearningRefused "class/node required", "invalid learning node".
BatchRebindWeakMatchResult BatchRebindWeakMatchEvidence(
    Store& store, int64_t org_class_id, int64_t textbook_id, const std::string& node_type,
    int64_t node_id, const BatchRebindFilter& filter, bool dry_run,
    std::optional<int64_t> acting_user);

}  // namespace orvella::repository
