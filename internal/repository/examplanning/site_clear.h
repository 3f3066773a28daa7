// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Exam tasks let go of their papers (of the subject).
TolerantStatement DetachExamTaskPapers(const std::string& subject);
// Candidates let go of their papers (of the subject).
TolerantStatement DetachCandidatePapers(const std::string& subject);
// Seat plans let go of their papers (of the subject).
TolerantStatement DetachSeatPlanPapers(const std::string& subject);
// The papers listed for exam tasks (of the subject).
TolerantStatement ClearExamTaskPapers(const std::string& subject);
// Exam tasks let go of their bundles (every subject); a failure is passed over.
TolerantStatement DetachExamTaskBundles();
// Exam bundles (every subject).
TolerantStatement ClearExamBundles();
}  // namespace orvella::repository
