// The statements of the site content clear that touch this folder's tables, one per step,
// over every row or over one subject's (the clear itself is repository/siteclear).
#pragma once

#include <string>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// Tag links of question-pool items (of the subject's items); a failure is passed over.
TolerantStatement ClearPoolItemTagLinks(const std::string& subject);
// Question-pool items.
TolerantStatement ClearPoolItems(const std::string& subject);
// Papers.
TolerantStatement ClearQuestionBanks(const std::string& subject);
// Links of question tags (of the subject's tags); a failure is passed over.
TolerantStatement ClearTagLinks(const std::string& subject);
// Question-pool links of question tags (of the subject's tags); a failure is passed over.
TolerantStatement ClearPoolTagLinksOfTags(const std::string& subject);
// Question tags.
TolerantStatement ClearQuestionTags(const std::string& subject);
}  // namespace orvella::repository
