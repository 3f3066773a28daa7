// Exam-task downlinks between nodes, the parent's side in both modes: the exam tasks published
// to the calling child and still pending for it, and their acknowledgement.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class ExamTaskPublications;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::features::sync {

struct ExamTasksDeps {
  repository::Store& store;
  nodesync::ExamTaskPublications& publications;
};

// The public group (the child's sync token checked by the rows): GET /sync/exam-tasks/pending,
// POST /sync/exam-tasks/ack.
void RegisterExamTasksRows(middleware::RouteGroups& g, ExamTasksDeps deps);

}  // namespace orvella::features::sync
