// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Wrong-question books let go of their papers (of the subject).
TolerantStatement DetachWrongQuestionPapers(const std::string& subject);
// School semesters (every subject).
TolerantStatement ClearSchoolSemesters();
}  // namespace orvella::repository
