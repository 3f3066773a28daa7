// The reply form of a session, shared by the terminal's and the teacher console's endpoints.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct Session;

// A session as terminals and staff see it: optional keys left out when null, the three names
// left out when empty; times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const Session& v);

}  // namespace orvella::repository
