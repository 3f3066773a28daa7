// The answer-card review of a school's exam task: the recognition state of its seats and the
// recognised questions of one seat.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::grading {

struct AnswerCardsDeps {
  repository::Store& store;
};

// Exam staff.
void RegisterAnswerCardsRows(middleware::RouteGroups& g, AnswerCardsDeps deps);

}  // namespace orvella::features::grading
