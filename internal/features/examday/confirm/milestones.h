// What the exam endpoints report upward after their own change: the task's milestones, the
// sessions that finished and, at the end of the exam, the task's analytics. Nothing here ever
// changes a reply: a failing report is logged and dropped.
#pragma once

#include <cstdint>

namespace orvella::repository {
struct Store;
}
namespace orvella::nodesync {
class Reports;
}

namespace orvella::features::examday::confirm {

// The schedule was confirmed: "scheduled".
void ReportScheduled(nodesync::Reports& sync, int64_t task_id);
// The task's sessions were started: "examining".
void ReportExamining(nodesync::Reports& sync, int64_t task_id);
// The task's sessions were ended: "finished"; then every slot whose session (as the slot list
// shows it) is finished, whether now or earlier, is reported finished; then the task's
// analytics are pushed. A failed slot list skips the sessions, not the push.
void ReportFinished(nodesync::Reports& sync, repository::Store& store, int64_t task_id);

}  // namespace orvella::features::examday::confirm
