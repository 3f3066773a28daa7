/*
 * Turns accounts into JSON, either as a tree for one account or as text for a page of them. Both
 * paths run through WriteUser, so an account looks the same in each reply, and a field added there
 * reaches both.
 */
#include "internal/repository/identity/user_json.h"

#include "internal/repository/identity/users.h"
#include "platform/web/json_writer.h"

namespace orvella::repository {
namespace {

// W is whichever writer the caller picked; both must offer the same calls. The order of the calls
// is the key order of the reply.
template <class W>
void WriteUser(W& w, const User& u) {
  w.BeginObject();
  w.Field("id", u.id);
  w.Field("username", u.username);
  w.Field("display_name", u.display_name);
  w.Field("role", u.role);
  w.Field("subject", u.subject);
  w.Field("email", u.email);
  if (u.college_id != 0) w.Field("college_id", u.college_id);
  if (u.major_id != 0) w.Field("major_id", u.major_id);
  w.NonEmpty("college_name", u.college_name);
  w.NonEmpty("major_name", u.major_name);
  if (u.primary_role_group_id != 0) w.Field("primary_role_group_id", u.primary_role_group_id);
  w.NonEmpty("primary_role_group_name", u.primary_role_group_name);
  w.Field("is_active", u.is_active);
  w.Field("must_change_password", u.must_change_password);
  w.Field("login_count", u.login_count);
  w.OptNanoTime("last_login_at", u.last_login_at);
  w.OptNanoTime("previous_login_at", u.previous_login_at);
  w.NanoTimeField("created_at", u.created_at);
  w.NanoTimeField("updated_at", u.updated_at);
  w.EndObject();
}

}  // namespace

nlohmann::ordered_json ToJSON(const User& u) {
  web::JSONTreeWriter w;
  WriteUser(w, u);
  return w.Take();
}

std::string UserPageJSON(const UserListPage& p) {
  std::string out;
  // Only a starting capacity: two accounts reserve 96 + 2 * 384 = 864 bytes, and longer text makes
  // the string grow.
  out.reserve(96 + p.items.size() * 384);
  web::JSONWriter w(out);
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  for (const User& u : p.items) WriteUser(w, u);
  w.EndArray();
  w.Field("total", p.total);
  w.Field("teacher_total", p.teacher_total);
  w.Field("page", p.page);
  w.Field("page_size", p.page_size);
  w.EndObject();
  return out;
}

}  // namespace orvella::repository
