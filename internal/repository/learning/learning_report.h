// One student's learning report as a printable HTML page, and the experiments linked to a
// curriculum node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct NodeExperimentLink {
  int64_t experiment_id = 0;
  std::string experiment_name;
  int64_t knowledge_point_id = 0;  // the linking knowledge point
};

// At most 8: a knowledge point's links in link order; a section's (experiment, knowledge point)
// pairs over its knowledge points and its unit's knowledge points without a section, by
// experiment. LearningRefused "invalid learning node" for another node type.
std::vector<NodeExperimentLink> ListExperimentsForLearningNode(Store& store,
                                                               std::string_view node_type,
                                                               int64_t node_id);

// "&", "<", ">" and the double quote as entities, in one pass; nothing else changes.
std::string EscapeReportHTML(std::string_view s);

// The text of the report page's one <style> element (the page has no script).
std::string_view LearningReportStyle();

// The report of one student of one class on the textbook (none: the class's first assigned one)
// in the current semester. LearningRefused "student not in class" before anything else is read;
// every other read that fails leaves its part of the page empty.
std::string BuildStudentLearningReportHTML(Store& store, int64_t org_class_id,
                                           int64_t org_student_id,
                                           std::optional<int64_t> textbook_id);

}  // namespace orvella::repository
