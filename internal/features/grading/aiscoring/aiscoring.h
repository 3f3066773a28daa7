// AI scoring of a school's exam submissions: a task's job counts and the re-queueing of a
// submission.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::grading {
class AIGradingQueue;
}

namespace orvella::features::grading {

struct AIScoringDeps {
  repository::Store& store;
  // The AI scoring queue: on only when enabled with a base URL.
  orvella::grading::AIGradingQueue& ai_grading;
};

// Graders read a task's job counts, exam managers re-queue a submission.
void RegisterAIScoringRows(middleware::RouteGroups& g, AIScoringDeps deps);

}  // namespace orvella::features::grading
