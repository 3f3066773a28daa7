// The reply form of an account, shared by the user administration and the role-group endpoints.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvella::repository {

struct User;
struct UserListPage;

// Keys in the record's order; IDs and names that are 0 or empty and absent login times are left
// out; times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const User& u);
// The list reply {"items", "total", "teacher_total", "page", "page_size"}, written.
std::string UserPageJSON(const UserListPage& p);

}  // namespace orvella::repository
