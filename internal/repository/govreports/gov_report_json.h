// The reply form of a report, shared by the staff routes and the upper node's detail read:
// optional keys left out when absent or empty, the confirmation time in RFC 3339.
#pragma once

#include <nlohmann/json.hpp>

#include "internal/repository/govreports/gov_report.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const GovReport& v);

}  // namespace orvella::repository
