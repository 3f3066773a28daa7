// Learning evidence of a class: the lines teachers write for a student, the class's evidence
// list, and the administrators' rebinding of lines to another curriculum node.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct EvidenceDeps {
  repository::Store& store;
};

// GET /org/classes/:id/learning-evidence and POST /org/classes/:id/students/:studentId/
// learning-evidence (admin and teacher); POST /org/classes/:id/learning-evidence/:evidenceId/
// rebind and …/learning-evidence/batch-rebind (administrators). School mode.
void RegisterEvidenceRows(middleware::RouteGroups& g, EvidenceDeps deps);

}  // namespace orvella::features::learning
