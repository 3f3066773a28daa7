// Reports as they are stored after a push: the upper node keeps each child's report as the JSON
// that ToJSON wrote on the child, and reads it back here.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "internal/services/exams/analytics/report.h"

namespace orvella::examanalytics {

// The report that ToJSON wrote: every key it writes is read back, a missing key or null leaves
// its default. Throws std::invalid_argument when the text is not JSON, not an object, or a value
// is of the wrong type.
Report ReportFromJSON(const nlohmann::json& j);
Report ReportFromStoredJSON(std::string_view text);

}  // namespace orvella::examanalytics
