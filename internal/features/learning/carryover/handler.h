// The carry-over endpoint (carry_over.cpp).
#pragma once

#include "internal/features/learning/carryover/carryover.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SemesterCarryResult;
}

namespace orvella::features::learning::carryover {

struct Handler : CarryOverDeps {
  // POST /api/v1/semesters/:id/learning-carry-over
  void CarryOverSemesterLearning(web::Context& c) const;
};

// {"from_semester_id", "to_semester_id", "states_copied", "evidence_copied"}.
web::ojson ToJSON(const repository::SemesterCarryResult& r);

}  // namespace orvella::features::learning::carryover
