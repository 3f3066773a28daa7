// Schedule confirmation of a school's exam task and the start and end of its exams: the
// readiness and the preview, the confirmation (sessions and dispatch), the task-wide start and
// end and a slot's start, each reported upward as the task's milestone.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::nodesync {
class Reports;
}

namespace orvella::features::examday {

struct ConfirmDeps {
  repository::Store& store;
  // Exam milestones, finished sessions and the task's analytics, reported upward by the
  // confirmation and the task-wide start and end; their failures never change a reply.
  nodesync::Reports& sync;
};

// Exam staff read the readiness and the preview, exam managers confirm, proctor roles start and
// end tasks (a proctor only his own groups' rooms) and open a slot.
void RegisterConfirmRows(middleware::RouteGroups& g, ConfirmDeps deps);

}  // namespace orvella::features::examday
