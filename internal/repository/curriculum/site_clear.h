// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Review templates (of the subject's experiments).
TolerantStatement ClearReviewTemplates(const std::string& subject);
// Lesson plans.
TolerantStatement ClearLessonPlans(const std::string& subject);
}  // namespace orvella::repository
