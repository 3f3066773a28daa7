// Pushes to the upper node on demand, for administrators: the operations summary and the
// unsynced sessions in both modes; on a school node also one session, the pending recordings,
// submission files and answer sheets, and an exam task's analytics.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::features::sync {

struct PushesDeps {
  nodesync::Service& sync;
};

// Administrators, both modes: POST /sync/push-ops-summary, /sync/push-pending.
void RegisterPushesRows(middleware::RouteGroups& g, PushesDeps deps);
// Administrators of a school node: POST /sync/push-recordings, /sync/push-submission-files,
// /sync/push-answer-sheets, /sync/sessions/:id/push, /sync/exam-tasks/:id/push-analytics.
void RegisterSchoolPushesRows(middleware::RouteGroups& g, PushesDeps deps);

}  // namespace orvella::features::sync
