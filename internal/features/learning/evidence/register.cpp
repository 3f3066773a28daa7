/*
 * Binds the evidence endpoints, with the rights split by group: teaching staff list and write
 * lines, while rebinding, for one line or a batch, is on the administrators' group. All four share
 * one const handler, so moving a row between groups changes who may call it and nothing else.
 */
#include <memory>

#include "internal/features/learning/evidence/evidence.h"
#include "internal/features/learning/evidence/handler.h"

namespace orvella::features::learning {

void RegisterEvidenceRows(middleware::RouteGroups& g, EvidenceDeps deps) {
  using H = evidence::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.teaching_staff;
  t.GET("/org/classes/:id/learning-evidence", Bind(h, &H::ListClassLearningEvidence),
        "list failed");
  t.POST("/org/classes/:id/students/:studentId/learning-evidence",
         Bind(h, &H::CreateStudentLearningEvidence), "create failed");

  web::Group& a = g.admin;
  a.POST("/org/classes/:id/learning-evidence/:evidenceId/rebind",
         Bind(h, &H::RebindLearningEvidence), "rebind failed");
  a.POST("/org/classes/:id/learning-evidence/batch-rebind",
         Bind(h, &H::BatchRebindWeakMatchEvidence), "rebind failed");
}

}  // namespace orvella::features::learning
