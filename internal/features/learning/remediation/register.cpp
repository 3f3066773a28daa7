/*
 * Mounts the remediation endpoint for teaching staff on a shared const handler.
 */
#include <memory>

#include "internal/features/learning/remediation/handler.h"
#include "internal/features/learning/remediation/remediation.h"

namespace orvella::features::learning {

void RegisterRemediationRows(middleware::RouteGroups& g, RemediationDeps deps) {
  using H = remediation::Handler;
  using middleware::Bind;
  // Copying the dependencies copies only a reference to the store, so the store must outlive the
  // handler.
  const auto h = std::make_shared<const H>(H{deps});
  g.teaching_staff.POST("/org/learning/assign-remediation", Bind(h, &H::AssignLearningRemediation),
                        "assign failed");
}

}  // namespace orvella::features::learning
