// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Experiments let go of their semesters (every subject); a failure is passed over.
TolerantStatement DetachExperimentSemesters();
// Experiments' equipment lists (of the subject's equipment); a failure is passed over.
TolerantStatement ClearExperimentEquipment(const std::string& subject);
// Papers' equipment lists (of the subject's equipment); a failure is passed over.
TolerantStatement ClearPaperEquipment(const std::string& subject);
// The equipment catalogue.
TolerantStatement ClearLabEquipment(const std::string& subject);
// Experiments.
TolerantStatement ClearExperiments(const std::string& subject);
}  // namespace orvella::repository
