#include "internal/repository/identity/user_json.h"

#include "internal/repository/identity/users.h"
#include "pkg/text/text.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const User& u) {
  nlohmann::ordered_json j;
  j["id"] = u.id;
  j["username"] = u.username;
  j["display_name"] = u.display_name;
  j["role"] = u.role;
  j["subject"] = u.subject;
  j["email"] = u.email;
  if (u.college_id != 0) j["college_id"] = u.college_id;
  if (u.major_id != 0) j["major_id"] = u.major_id;
  if (!u.college_name.empty()) j["college_name"] = u.college_name;
  if (!u.major_name.empty()) j["major_name"] = u.major_name;
  if (u.primary_role_group_id != 0) j["primary_role_group_id"] = u.primary_role_group_id;
  if (!u.primary_role_group_name.empty()) j["primary_role_group_name"] = u.primary_role_group_name;
  j["is_active"] = u.is_active;
  j["must_change_password"] = u.must_change_password;
  j["login_count"] = u.login_count;
  if (u.last_login_at) j["last_login_at"] = text::FormatRFC3339Nano(*u.last_login_at);
  if (u.previous_login_at) j["previous_login_at"] = text::FormatRFC3339Nano(*u.previous_login_at);
  j["created_at"] = text::FormatRFC3339Nano(u.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(u.updated_at);
  return j;
}

std::string UserPageJSON(const UserListPage& p) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const User& u : p.items) items.push_back(ToJSON(u));
  nlohmann::ordered_json out;
  out["items"] = std::move(items);
  out["total"] = p.total;
  out["teacher_total"] = p.teacher_total;
  out["page"] = p.page;
  out["page_size"] = p.page_size;
  return web::DumpJSON(out);
}

}  // namespace orvella::repository
