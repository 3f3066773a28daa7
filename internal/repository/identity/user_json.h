// The reply form of an account, shared by the user administration and the role-group endpoints.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct User;

// Keys in the record's order; IDs and names that are 0 or empty and absent login times are left
// out; times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const User& u);

}  // namespace orvella::repository
