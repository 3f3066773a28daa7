// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Answer sheets let go of their papers (of the subject).
TolerantStatement DetachAnswerSheetPapers(const std::string& subject);
}  // namespace orvella::repository
