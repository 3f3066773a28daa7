// The learning evidence endpoints (evidence.cpp, rebinding.cpp).
#pragma once

#include "internal/features/learning/evidence/evidence.h"
#include "platform/web/web.h"

namespace orvella::features::learning::evidence {

struct Handler : EvidenceDeps {
  // ---- Evidence lines (evidence.cpp)
  // POST /api/v1/org/classes/:id/students/:studentId/learning-evidence
  void CreateStudentLearningEvidence(web::Context& c) const;
  // GET /api/v1/org/classes/:id/learning-evidence
  void ListClassLearningEvidence(web::Context& c) const;

  // ---- Rebinding (rebinding.cpp)
  // POST /api/v1/org/classes/:id/learning-evidence/:evidenceId/rebind
  void RebindLearningEvidence(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-evidence/batch-rebind
  void BatchRebindWeakMatchEvidence(web::Context& c) const;
};

}  // namespace orvella::features::learning::evidence
