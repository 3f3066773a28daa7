// Learning figures travelling up the node tree: the node's own figures (the local metrics, also
// carried by the node operations summary) and the upper node's rollup of the figures each active
// child last reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct LocalLearningMetrics {
  int64_t student_count = 0;  // active rostered students
  int64_t class_count = 0;    // every class
  int64_t evidence_7d = 0;    // evidence rows that occurred in the last 7 days
  double mastery_rate = 0;    // mastered ÷ every state row of every semester; 0 without rows
  double coverage_rate = 0;   // touched (not "not_started") ÷ every state row; 0 without rows
};

// Never throws: a count that fails leaves its value 0 (and is logged).
LocalLearningMetrics CollectLocalLearningMetrics(Store& store);

// One rollup row.
struct UpperLearningChildSummary {
  std::string child_code;
  std::string child_name;
  int64_t student_count = 0;
  int64_t class_count = 0;
  double mastery_rate = 0;
  double coverage_rate = 0;
  int64_t evidence_7d = 0;
  std::string note;
};

// One row per active child by name, from the last operations summary it sent; with no child row,
// one "local" row of the node's own figures when it has students or classes, else none. Never
// throws.
std::vector<UpperLearningChildSummary> GetLocalLearningRollup(Store& store);

// The figures a child's operations summary carries (its payload JSON), read into `row` with the
// note the rollup shows; `node_kind` is the child's ("school" when unset).
void ReadChildLearningSummary(const std::string& payload_json, const std::string& node_kind,
                              UpperLearningChildSummary& row);

}  // namespace orvella::repository
