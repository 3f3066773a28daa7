// The remediation row of class learning.
#include "internal/server/routes.h"

namespace orvella::server {

// Lets teaching staff assign remediation through an orghandler module; the path names neither a
// class nor a student.
void RegisterLearningRemediationRows(middleware::RouteGroups& g,
                                     const Module<orghandler::Handler>& h) {
  using H = orghandler::Handler;
  g.teaching_staff.POST("/org/learning/assign-remediation",
                        Bind(h, &H::AssignLearningRemediation), "assign failed");
}

}  // namespace orvella::server
