// Request steps of the learning record store routes.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::orghandler::detail {

// The query's "semester_id": absent or empty, the current semester (or none); else a decimal
// integer above 0, or HttpError 400 "invalid semester_id".
std::optional<int64_t> XAPIQuerySemester(const web::Context& c, repository::Store& store);

}  // namespace orvella::orghandler::detail
