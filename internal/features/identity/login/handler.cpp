/*
 * Signs users in by name and password and answers what a signed-in caller asks about itself:
 * profile, dashboard and one experiment's teaching figures. A login passes the setup check, the
 * rate limiter, the account read and the password check in that order, and a token is issued only
 * after them. The later calls take the user from the token's claims, not from the request. MeAhead
 * can start the role-group read early and leave it on the request context, where Me picks it up.
 * Login events, owner warnings, permissions and role groups go through helpers that log a failure
 * and carry on.
 */
#include "internal/features/identity/login/handler.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/middleware/access.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/identity/rbac.h"
#include "internal/repository/identity/teaching_stats.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/identity/workspace.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/config/config.h"
#include "internal/runtime/ratelimit/login_guard.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/json_writer.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::identity::login {
namespace {

using web::ojson;

// Compared against when the account is unknown or inactive, so that every refused login costs one
// bcrypt comparison at the real cost and the reply time does not tell which names exist.
constexpr const char* kDummyHash = "$2b$12$asXyXpLIREvHa6pf8TPF8.3iSd0nhDN/ph9ZQ.N/ToT5W18eDQ.Bi";

constexpr const char* kSecurityCategory = "security";
constexpr const char* kWorkspaceLink = "/workspace";
constexpr const char* kFailedLoginTitle = "异常登录尝试";
constexpr const char* kInactiveLoginBody =
    "检测到针对您账号的失败登录尝试（账号已停用或不允许登录）。";
constexpr const char* kWrongPasswordBody = "检测到针对您账号的失败登录尝试，请确认是否本人操作。";

// Used when the configured lifetime is below one hour, which includes an unset 0.
constexpr int64_t kDefaultTokenTTLHours = 24;

// Returns JSON null for a missing time, so the key stays in the reply and clients need not test
// for its absence.
ojson TimeOrNull(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return nullptr;
  return text::FormatRFC3339Nano(*t);
}

ojson ExamList(const std::vector<repository::UserRecentExamScoreRow>& rows) {
  ojson out = ojson::array();
  for (const auto& r : rows) out.push_back(ToJSON(r));
  return out;
}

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
    // A login still succeeds when the permissions cannot be read; the client then gets a token and
    // an empty permission list.
    return ojson::array();
  }
}

// The user's role groups; none when they cannot be read.
std::vector<repository::UserRoleGroupSummary> RoleGroupList(
    repository::Store& store, int64_t user_id,
    const std::shared_ptr<repository::SentUserRoleGroups>* sent = nullptr) {
  try {
    // Falls back to a direct query in two cases: no early read was left on the context (null
    // pointer), or the entry holds an empty shared_ptr. Both ways of reading sit inside the try,
    // so a failure of the early read that shows up on collection is logged here too.
    return sent != nullptr && *sent ? repository::ReadUserRoleGroups(**sent)
                                    : repository::ListUserRoleGroups(store, user_id);
  } catch (const std::exception& e) {
    log::Warn("list user role groups", {{"user_id", user_id}, {"error", e.what()}});
    return {};
  }
}

void WriteRoleGroup(web::JSONWriter& w, const repository::UserRoleGroupSummary& g) {
  w.BeginObject();
  w.Field("id", g.id);
  w.Field("code", g.code);
  w.Field("name", g.name);
  w.Field("is_system", g.is_system);
  w.Field("legacy_role", g.legacy_role);
  w.Field("is_primary", g.is_primary);
  w.EndObject();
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

// The caller picks the text, since a disabled account and a wrong password are worded differently.
// A message that cannot be stored is only logged and does not change the refusal.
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

int64_t Days(const web::Context& c) {
  // A missing or negative "days" becomes 0: -5 gives 0, 30 stays 30. There is no upper limit here.
  return std::max<int64_t>(web::QueryInt(c, "days").value_or(0), 0);
}

// Each refusal returns early, and the token is issued only when all the checks have passed. Steps
// that must not be reordered are the limiter before the password check and the password check
// before Succeeded().
void Handler::Login(web::Context& c) const {
  if (!setup_state.CompletedOrFalse()) return c.Error(503, "setup not completed");

  std::string username, password;
  web::Binder b(c);
  b.Text("username", username).Required();
  b.Text("password", password).Required();
  if (!b.Ok()) return b.Fail();

  // The limiter, the account lookup and the login events share the trimmed name, so " t01 " and
  // "t01" count as the same name for them.
  const std::string name = text::TrimSpace(username);
  const std::string ip = c.ClientIP();
  const std::string user_agent = c.req().Header("User-Agent");

  // Refused before any password is checked. The attempt holds its place while the password is
  // checked and gives it back when the login succeeds.
  std::optional<ratelimit::LoginGuard::Attempt> attempt = login_guard.Reserve(ip, name);
  if (!attempt) return c.Error(429, "rate_limited");
  // The three refusals below share one status and text, so the reply does not tell an unknown name
  // from a disabled account or a wrong password.
  auto refuse = [&] { c.Error(401, "invalid credentials"); };

  // An unknown name is a refused login; a failed read is a failure of the route.
  repository::UserLogin account;
  try {
    account = repository::GetUserByUsername(store, name);
  } catch (const repository::NoRows&) {
    // The result is dropped on purpose: this branch refuses whatever the comparison says and needs
    // only the time it takes.
    crypto::CheckPassword(password, kDummyHash);
    // With no account there is no user ID to record, so the event keeps just the name that was
    // tried, and there is no owner to warn.
    RecordEvent(store, std::nullopt, name, false, ip, user_agent);
    return refuse();
  }
  // Tested before the real password, so a disabled account is refused even when the password is
  // right. The account's own hash is not consulted in this branch.
  if (!account.is_active) {
    crypto::CheckPassword(password, kDummyHash);
    WarnOwner(store, account.id, kInactiveLoginBody);
    RecordEvent(store, account.id, name, false, ip, user_agent);
    return refuse();
  }
  if (!crypto::CheckPassword(password, account.password_hash)) {
    RecordEvent(store, account.id, name, false, ip, user_agent);
    WarnOwner(store, account.id, kWrongPasswordBody);
    return refuse();
  }

  // Reached only once the password has matched. The refusals above return without this call, so a
  // failed attempt does not give its place back.
  attempt->Succeeded();
  // Not wrapped in a try, unlike the event below: if this write fails, the login fails and no
  // token is issued.
  repository::RecordSuccessfulLogin(store, account.id);
  RecordEvent(store, account.id, name, true, ip, user_agent);

  bool must_change = false;
  try {
    must_change = repository::GetUser(store, account.id).must_change_password;
  } catch (const std::exception& e) {
    // The flag is informative here; the request chain enforces it.
    log::Warn("read must-change flag failed",
              {{"user_id", account.id}, {"error", std::string(e.what())}});
  }

  // Values below 1 are replaced, as they would give a token that has expired on issue: 0 or -2
  // becomes 24, 8 stays 8.
  int64_t ttl_hours = cfg.auth.token_ttl_hours;
  if (ttl_hours < 1) ttl_hours = kDefaultTokenTTLHours;
  // Set right before signing, so an exception from there is reported under this text and not under
  // the route's general one.
  c.SetFailText("issue token");
  const auth::IssuedToken token = auth::IssueToken(
      account.id, username, account.role, cfg.auth.jwt_secret, std::chrono::hours(ttl_hours));

  c.JSON(200, ojson{{"token", token.token},
                    {"expires_at", text::FormatRFC3339Nano(token.expires_at)},
                    {"username", username},
                    {"display_name", account.display_name},
                    {"role", account.role},
                    {"permissions", Permissions(store, account.id, account.role)},
                    {"must_change_password", must_change}});
}

// Has two reply shapes: the full profile for a loaded account, and three fields from the claims
// when there is none. Clients must not count on "role_groups" or "permissions" in the short one.
void Handler::Me(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  // The account as the request chain loaded it, permissions included: no second read.
  const middleware::UserAccessContext* account = middleware::CurrentUserAccess(c);
  if (account == nullptr) {
    // No account behind the token (a student's): the profile its claims carry.
    return c.JSON(200,
                  ojson{{"user_id", me.user_id}, {"username", me.username}, {"role", me.role}});
  }
  const repository::AccountProfile& p = account->profile;
  // Written straight into the reply: this is the staff console's most frequent call.
  std::string body;
  // Reserves room up front to avoid repeated growth while writing. It is no limit, and a longer
  // reply still fits because the string grows.
  body.reserve(512);
  web::JSONWriter w(body);
  w.BeginObject();
  w.Field("user_id", account->user_id);
  w.Field("username", p.username);
  w.Field("display_name", p.display_name);
  w.Field("role", account->role);
  w.Field("subject", p.subject);
  w.Field("login_count", p.login_count);
  // The key is written either way, with null for an account that has no recorded login, so the
  // reply keeps the same set of keys.
  if (p.last_login_at) {
    w.NanoTimeField("last_login_at", *p.last_login_at);
  } else {
    w.Key("last_login_at");
    w.Null();
  }
  w.Field("must_change_password", account->must_change_password);
  w.Field("permissions", account->permissions);
  w.Key("role_groups");
  w.BeginArray();
  // Find looks the early read up by type and gives a null pointer if none was stored, in which
  // case RoleGroupList queries directly. The type named here has to match what MeAhead puts on the
  // context, or the early read goes unused.
  for (const auto& g : RoleGroupList(store, account->user_id,
                                     c.Find<std::shared_ptr<repository::SentUserRoleGroups>>())) {
    WriteRoleGroup(w, g);
  }
  w.EndArray();
  w.EndObject();
  // The writer fills this very string, so the body may be moved out only after the closing
  // EndObject, and the writer must not be used afterwards.
  web::ReplyJSON(c, 200, std::move(body));
}

// Starts the role-group read without waiting for its rows and writes no reply. With no caller or
// an ID that is not positive it quietly does nothing, and Me then takes its ordinary path.
void Handler::MeAhead(web::Context& c) const {
  const auth::Claims* me = middleware::FindCaller(c);
  if (me == nullptr || me->user_id <= 0) return;
  c.Put(repository::SendUserRoleGroups(store, me->user_id));
}

// Reads the user from storage by the ID in the claims, so the figures belong to the caller. The
// login times come from that fresh read, not from the token.
void Handler::MeDashboard(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  repository::User u;
  try {
    u = repository::GetUser(store, me.user_id);
  } catch (const repository::UserNotFound&) {
    // The rest of the method relies on this call not returning; otherwise the reply would be built
    // from an empty user.
    repository::AnswerAsFailure();  // a token of no account (a student's) loads no user
  }
  const int64_t days = Days(c);

  // Stays null in "upper" mode, where the statistics are not queried, but the "teaching" key is
  // still sent. Other modes fill it.
  ojson teaching = nullptr;
  if (cfg.mode != "upper") {
    c.SetFailText("teaching stats");
    teaching = ToJSON(repository::GetUserTeachingStats(store, u.id, days));
  }
  // "days" is the value after clamping, so a request with days=-5 gets 0 back and can see which
  // range was used.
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

// Answers only in "school" mode, a narrower rule than the dashboard's, which leaves out just
// "upper". The mode is tested before the path, so in other modes even an invalid ID gets 404 and
// not 400.
void Handler::MeExperimentDetail(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  if (cfg.mode != "school") return c.Error(404, "not available");

  const int64_t experiment_id = web::PathInt(c, "experimentId");
  if (experiment_id <= 0) return c.Error(400, "invalid experiment id");
  // Passes the caller's ID along with the experiment's, so the detail is asked for this user and
  // not for the experiment as a whole.
  c.JSON(200, ToJSON(repository::GetUserTeachingExperimentDetail(store, me.user_id, experiment_id,
                                                                 Days(c))));
}

// ---- reply forms ----

ojson ToJSON(const repository::UserTeachingOverview& o) {
  return ojson{{"lesson_session_count", o.lesson_session_count},
               {"finished_lesson_count", o.finished_lesson_count},
               {"total_duration_minutes", o.total_duration_minutes},
               {"submission_count", o.submission_count},
               {"completion_rate", o.completion_rate}};
}

ojson ToJSON(const repository::UserTeachingExperimentRow& r) {
  return ojson{{"experiment_id", r.experiment_id},
               {"experiment_name", r.experiment_name},
               {"subject", r.subject},
               {"session_count", r.session_count},
               {"finished_count", r.finished_count},
               {"duration_minutes", r.duration_minutes},
               {"submission_count", r.submission_count},
               {"exam_session_count", r.exam_session_count},
               {"exam_finished_count", r.exam_finished_count},
               {"exam_avg_score", r.exam_avg_score},
               {"exam_scored_count", r.exam_scored_count}};
}

ojson ToJSON(const repository::UserRecentExamScoreRow& r) {
  ojson j = ojson::object();
  j["session_id"] = r.session_id;
  j["title"] = r.title;
  j["experiment_id"] = r.experiment_id;
  j["experiment_name"] = r.experiment_name;
  web::PutTime(j, "ended_at", r.ended_at);
  j["avg_score"] = r.avg_score;
  web::PutOpt(j, "max_score", r.max_score);
  web::PutOpt(j, "min_score", r.min_score);
  j["scored_count"] = r.scored_count;
  j["submit_count"] = r.submit_count;
  return j;
}

// The totals are laid flat in the object, and the recent scores are added as a nested list that is
// [] when there are none.
ojson ToJSON(const repository::UserTeachingExperimentDetail& d) {
  ojson j{{"experiment_id", d.experiment_id},
          {"experiment_name", d.experiment_name},
          {"subject", d.subject},
          {"lesson_session_count", d.lesson_session_count},
          {"finished_lesson_count", d.finished_lesson_count},
          {"duration_minutes", d.duration_minutes},
          {"submission_count", d.submission_count},
          {"exam_session_count", d.exam_session_count},
          {"exam_finished_count", d.exam_finished_count},
          {"exam_avg_score", d.exam_avg_score},
          {"exam_scored_count", d.exam_scored_count}};
  j["recent_exam_scores"] = ExamList(d.recent_exam_scores);
  return j;
}

// Puts the nested forms together: the overload for each row type is chosen by its argument, and
// both lists start as arrays, so a user without teaching data gets [] in them. "days" is taken
// from the statistics themselves, not from the request.
ojson ToJSON(const repository::UserTeachingStats& s) {
  ojson rows = ojson::array();
  for (const auto& r : s.by_experiment) rows.push_back(ToJSON(r));
  ojson j = ojson::object();
  j["overview"] = ToJSON(s.overview);
  j["by_experiment"] = std::move(rows);
  j["recent_exam_scores"] = ExamList(s.recent_exam_scores);
  j["days"] = s.days;
  return j;
}

}  // namespace orvella::features::identity::login
