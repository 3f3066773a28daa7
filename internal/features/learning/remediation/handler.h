// The remediation endpoint (remediation.cpp).
#pragma once

#include "internal/features/learning/remediation/remediation.h"
#include "platform/web/web.h"

namespace orvella::features::learning::remediation {

struct Handler : RemediationDeps {
  // POST /api/v1/org/learning/assign-remediation
  void AssignLearningRemediation(web::Context& c) const;
};

}  // namespace orvella::features::learning::remediation
