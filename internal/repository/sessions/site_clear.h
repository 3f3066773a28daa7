// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Sessions let go of their papers (of the subject).
TolerantStatement DetachSessionPapers(const std::string& subject);
// Sessions let go of their experiments (of the subject).
TolerantStatement DetachSessionExperiments(const std::string& subject);
}  // namespace orvella::repository
