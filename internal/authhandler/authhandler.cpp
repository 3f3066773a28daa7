/*
 * Checks staff credentials, issues the login token and answers the signed-in user's questions
 * about their own account and teaching. Login is a chain of early exits (setup state, body,
 * failure windows, account, password) and only a request that passes them all reaches the token.
 * The other handlers start from the claims found on the request and answer 401 without them.
 * Optional data such as permissions and role groups falls back to an empty list with a logged
 * warning, while a failure the reply cannot do without ends in an error status. The two failure
 * windows are state shared between requests, changed through pointers although the handlers are
 * const.
 */
#include "internal/middleware/caller.h"
#include "internal/authhandler/authhandler.h"

#include <exception>
#include <optional>

#include "internal/auth/auth.h"
#include "internal/config/config.h"
#include "internal/middleware/middleware.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/identity/rbac.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/identity/teaching_stats.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/identity/workspace.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"

namespace orvella::authhandler {
namespace {

using web::ojson;

// Compared against when the account is unknown or inactive, so that every refused login costs one
// bcrypt comparison at the real cost and the reply time does not tell which names exist.
constexpr const char* kDummyHash = "$2b$12$asXyXpLIREvHa6pf8TPF8.3iSd0nhDN/ph9ZQ.N/ToT5W18eDQ.Bi";

// WarnOwner puts this category, link and title on both of its messages; only the body tells an
// inactive account from a wrong password.
constexpr const char* kSecurityCategory = "security";
constexpr const char* kWorkspaceLink = "/workspace";
constexpr const char* kFailedLoginTitle = "异常登录尝试";
constexpr const char* kInactiveLoginBody =
    "检测到针对您账号的失败登录尝试（账号已停用或不允许登录）。";
constexpr const char* kWrongPasswordBody = "检测到针对您账号的失败登录尝试，请确认是否本人操作。";

// Replaces a configured lifetime below one hour, so a setting of 0 or -5 gives a 24-hour token and
// not one that has expired when it is issued.
constexpr int64_t kDefaultTokenTTLHours = 24;

// Null when the request carries no claims, so a caller must test the result before reading a
// field.
const auth::Claims* ClaimsOf(const web::Context& c) {
  return middleware::FindCaller(c);
}

// An absent time becomes JSON null, which keeps the key in the reply.
ojson TimeOrNull(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return nullptr;
  return text::FormatRFC3339Nano(*t);
}

// Starting from an explicit array makes an empty list come out as []; a default-constructed value
// would be written as null.
ojson StringList(const std::vector<std::string>& items) {
  ojson out = ojson::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// The user's permission codes; [] when they cannot be read.
ojson Permissions(repository::Store& store, int64_t user_id, const std::string& role) {
  try {
    return StringList(repository::GetUserAccess(store, user_id, role).permissions);
  } catch (const std::exception& e) {
    log::Warn("load user access", {{"user_id", user_id}, {"error", e.what()}});
    return ojson::array();
  }
}

// The catch returns a fresh array, so a failure halfway through the rows does not hand out a
// partial list.
ojson RoleGroups(repository::Store& store, int64_t user_id) {
  ojson out = ojson::array();
  try {
    for (const auto& g : repository::ListUserRoleGroups(store, user_id)) {
      out.push_back(ojson{{"id", g.id},
                          {"code", g.code},
                          {"name", g.name},
                          {"is_system", g.is_system},
                          {"legacy_role", g.legacy_role},
                          {"is_primary", g.is_primary}});
    }
  } catch (const std::exception& e) {
    log::Warn("list user role groups", {{"user_id", user_id}, {"error", e.what()}});
    return ojson::array();
  }
  return out;
}

// The login's side records: their failures change nothing in the reply.
void RecordEvent(repository::Store& store, std::optional<int64_t> user_id,
                 const std::string& username, bool success, const std::string& ip,
                 const std::string& user_agent) {
  try {
    repository::InsertLoginEvent(store, user_id, username, success, ip, user_agent);
  } catch (const std::exception& e) {
    log::Warn("record login event", {{"error", e.what()}});
  }
}

// Needs the id of an existing account, so Login calls it for an inactive account or a wrong
// password but not for an unknown name.
void WarnOwner(repository::Store& store, int64_t user_id, const char* body) {
  try {
    repository::CreateUserMessage(store, user_id, kSecurityCategory, kFailedLoginTitle, body,
                                  kWorkspaceLink);
  } catch (const std::exception& e) {
    log::Warn("create user message", {{"user_id", user_id}, {"error", e.what()}});
  }
}

}  // namespace

// ---- handlers ----

int64_t ParseDays(std::string_view value) {
  // Zero doubles as the answer for unusable input: "7" gives 7, while "abc" does not parse and
  // "-3" fails the sign check, so both give 0.
  std::optional<int64_t> days = text::ParseInt64(value);
  return days && *days > 0 ? *days : 0;
}

void Handler::Login(web::Context& c) const {
  bool setup_done = false;
  try {
    // A failed read leaves setup_done false, so a setting that cannot be read is answered with 503
    // like an unfinished setup.
    setup_done = repository::GetConfig(*store, "setup_completed") == "true";
  } catch (const std::exception&) {
  }
  if (!setup_done) return c.Error(503, "setup not completed");

  std::string username, password;
  web::Binder b(c);
  b.Text("username", username).Required();
  b.Text("password", password).Required();
  if (!b.Ok()) return b.Fail();

  // The trimmed name serves the lookup, the login event and the failure key, so " anna " and
  // "anna" draw on one budget.
  const std::string name = text::TrimSpace(username);
  const std::string ip = c.ClientIP();
  const std::string user_agent = c.req().Header("User-Agent");

  // Refused before any password is checked; only failures fill these windows.
  const std::string name_key = "name:" + name;
  const std::string address_key = "ip:" + ip;
  // One full window is enough: a name with 10 recent failures is refused from every address, and
  // an address with 30 is refused for every name. This exit calls no Record, so refused attempts
  // do not add to the windows.
  if (!name_failures->Peek(name_key) || !address_failures->Peek(address_key)) {
    return c.Error(429, "rate_limited");
  }
  // Unknown name, inactive account and wrong password all end here, so they share one status and
  // text and each charges both windows.
  auto refuse = [&] {
    name_failures->Record(name_key);
    address_failures->Record(address_key);
    c.Error(401, "invalid credentials");
  };

  repository::UserLogin account;
  try {
    account = repository::GetUserByUsername(*store, name);
  } catch (const std::exception&) {
    // The result is ignored because the comparison is run only for its cost. The catch takes any
    // lookup failure, not just an unknown name, and the event is stored without a user id.
    crypto::CheckPassword(password, kDummyHash);
    RecordEvent(*store, std::nullopt, name, false, ip, user_agent);
    return refuse();
  }
  // Tested before the account's own hash, so even the right password for an inactive account gets
  // the common refusal.
  if (!account.is_active) {
    crypto::CheckPassword(password, kDummyHash);
    WarnOwner(*store, account.id, kInactiveLoginBody);
    RecordEvent(*store, account.id, name, false, ip, user_agent);
    return refuse();
  }
  if (!crypto::CheckPassword(password, account.password_hash)) {
    RecordEvent(*store, account.id, name, false, ip, user_agent);
    WarnOwner(*store, account.id, kWrongPasswordBody);
    return refuse();
  }

  try {
    // Unlike the side records, this write must succeed: if it throws, the login ends with 500 and
    // no token is issued.
    repository::RecordSuccessfulLogin(*store, account.id);
  } catch (const std::exception& e) {
    log::Error("record login", {{"user_id", account.id}, {"error", e.what()}});
    return c.Error(500, "record login");
  }
  RecordEvent(*store, account.id, name, true, ip, user_agent);

  bool must_change = false;
  try {
    // A failed read leaves the flag false and the login goes on, since the credentials are already
    // accepted.
    must_change = repository::GetUser(*store, account.id).must_change_password;
  } catch (const std::exception&) {
  }

  int64_t ttl_hours = cfg->auth.token_ttl_hours;
  if (ttl_hours < 1) ttl_hours = kDefaultTokenTTLHours;
  auth::IssuedToken token;
  try {
    token = auth::IssueToken(account.id, username, account.role, cfg->auth.jwt_secret,
                             std::chrono::hours(ttl_hours));
  } catch (const std::exception& e) {
    log::Error("issue token", {{"user_id", account.id}, {"error", e.what()}});
    return c.Error(500, "issue token");
  }

  c.JSON(200, ojson{{"token", token.token},
                    {"expires_at", text::FormatRFC3339Nano(token.expires_at)},
                    {"username", username},
                    {"display_name", account.display_name},
                    {"role", account.role},
                    {"permissions", Permissions(*store, account.id, account.role)},
                    {"must_change_password", must_change}});
}

// Reads the profile from the store and not from the token, so changes made since the login show
// up.
void Handler::Me(web::Context& c) const {
  const auth::Claims* claims = ClaimsOf(c);
  if (!claims) return c.Error(401, "unauthorized");

  repository::User u;
  try {
    u = repository::GetUser(*store, claims->user_id);
  } catch (const std::exception&) {
    // Without the stored row the reply is still 200 but holds just the three fields the claims
    // carry; clients must cope with the other keys being absent.
    return c.JSON(200, ojson{{"user_id", claims->user_id},
                             {"username", claims->username},
                             {"role", claims->role}});
  }
  c.JSON(200, ojson{{"user_id", u.id},
                    {"username", u.username},
                    {"display_name", u.display_name},
                    {"role", u.role},
                    {"subject", u.subject},
                    {"login_count", u.login_count},
                    {"last_login_at", TimeOrNull(u.last_login_at)},
                    {"must_change_password", u.must_change_password},
                    {"permissions", Permissions(*store, u.id, u.role)},
                    {"role_groups", RoleGroups(*store, u.id)}});
}

void Handler::MeDashboard(web::Context& c) const {
  const auth::Claims* claims = ClaimsOf(c);
  if (!claims) return c.Error(401, "unauthorized");

  repository::User u;
  try {
    u = repository::GetUser(*store, claims->user_id);
  } catch (const std::exception&) {
    return c.Error(500, "load user");
  }
  const int64_t days = ParseDays(c.Query("days"));

  // Stays null in "upper" mode, where the figures are not queried; in other modes a failed query
  // ends the request.
  ojson teaching = nullptr;
  if (cfg->mode != "upper") {
    try {
      teaching = repository::GetUserTeachingStats(*store, u.id, days);
    } catch (const std::exception& e) {
      log::Error("teaching stats", {{"user_id", u.id}, {"error", e.what()}});
      return c.Error(500, "teaching stats");
    }
  }
  c.JSON(200, ojson{{"user_id", u.id},
                    {"username", u.username},
                    {"display_name", u.display_name},
                    {"role", u.role},
                    {"subject", u.subject},
                    {"login_count", u.login_count},
                    {"last_login_at", TimeOrNull(u.last_login_at)},
                    {"previous_login_at", TimeOrNull(u.previous_login_at)},
                    {"teaching", std::move(teaching)},
                    {"days", days}});
}

void Handler::MeExperimentDetail(web::Context& c) const {
  const auth::Claims* claims = ClaimsOf(c);
  if (!claims) return c.Error(401, "unauthorized");
  // The mode is tested before the id is parsed, so outside "school" mode even a malformed id
  // answers 404 and not 400.
  if (cfg->mode != "school") return c.Error(404, "not available");

  std::optional<int64_t> experiment_id = text::ParseInt64(c.Param("experimentId"));
  if (!experiment_id || *experiment_id <= 0) return c.Error(400, "invalid experiment id");
  const int64_t days = ParseDays(c.Query("days"));

  try {
    // The user id comes from the claims and not from the request, so callers ask for their own
    // figures only. The conversion to JSON is inside the try as well.
    c.JSON(200, ojson(repository::GetUserTeachingExperimentDetail(*store, claims->user_id,
                                                                  *experiment_id, days)));
  } catch (const repository::NotFound&) {
    // An expected outcome, so it is answered without a log entry.
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    log::Error("teaching experiment detail", {{"user_id", claims->user_id}, {"error", e.what()}});
    c.Error(500, "load failed");
  }
}

}  // namespace orvella::authhandler
