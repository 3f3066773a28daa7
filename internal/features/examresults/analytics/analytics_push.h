// The manual push of an exam task's analytics to the upper node.
#pragma once

#include <cstdint>

#include "platform/web/web.h"

namespace orvella::nodesync {
class Reports;
}

namespace orvella::features::examresults::analytics {

// 400 "sync not available" while the node has no sync service; else the push of the task's
// report: its failure answers 400 with the failure's text, success 200 {"message":"pushed"}.
void ReplyPushExamAnalytics(web::Context& c, nodesync::Reports& sync, int64_t exam_task_id);

}  // namespace orvella::features::examresults::analytics
