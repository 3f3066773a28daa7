// Staff account administration over HTTP: list, create, change, deactivate, reset, jurisdiction
// scopes and the CSV import, as an administrator of a running server.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Written into the server's configuration by the suite setup and compared with stored hashes,
// replies and the log in ResetPassword, so both sides must use this one constant.
constexpr const char* kInitialPassword = "Init#Pass2024";
// Shared by the create and import tests: both ways of making a teacher must refuse a bad username
// with the same text.
const std::string kMobileText = "teacher username must be a valid 11-digit mobile number";

// One server for the suite, set up, with the initial password configured.
class Users : public ServerSuite {
 public:
  // gtest calls this once before the first test of the suite, so accounts made by one test are
  // still there for the next. Usernames must therefore differ between tests, and totals over all
  // users can only be checked as lower bounds.
  static void SetUpTestSuite() {
    // Lands inside the auth section, which the generated configuration writes last.
    std::string yaml = "  initial_password: \"";
    // The key keeps its two-space indent and ends with a newline, since YAML places it in a
    // section by indentation.
    yaml.append(kInitialPassword).append("\"\n");
    StartServer({.extra_yaml = yaml});
  }

 protected:
  // The content type has to come from the same Multipart object as the body, because it carries
  // the boundary that separates the parts.
  static HttpResult Upload(const std::string& content, const std::string& field = "file") {
    httpclient::Multipart m;
    m.AddFile(field, "users.csv", content, "text/csv");
    return SendRaw("POST", "/api/v1/users/import", m.Body(), m.ContentType());
  }
  // The same import route also takes the CSV as the bare request body, without a form around it.
  static HttpResult PostRaw(const std::string& content) {
    return SendRaw("POST", "/api/v1/users/import", content, "text/csv");
  }
  // Creates an account through the API and returns its ID.
  static int64_t CreateOK(const json& body) {
    // A failed creation is recorded but does not stop the test; the caller then gets 0 in place of
    // an ID.
    HttpResult r = Post("/api/v1/users", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Inserts the school row directly, so a test can choose any status, such as "disabled", without
  // going through a registration.
  static int64_t ChildAt(const std::string& code, const std::string& status) {
    return Db()
        .QueryRow(
            "INSERT INTO registered_schools (school_code, status) VALUES ($1, $2) "
            "RETURNING id",
            code, status)[0]
        .as<int64_t>();
  }
};

// The same administration on a server without an initial password.
class UsersWithoutInitialPassword : public ServerSuite {};

TEST_F(Users, CreateChecksInOrderAndStoresNormalisedFields) {
  // Holds only an acceptable password, so each case built on it fails for the one fault it adds.
  const json good = {{"password", "Good#Pass1"}};
  struct Case {
    const char* name;
    json body;
    int status;
    std::string error;  // empty: any binding message
  };
  // Works on a copy, and a key in the extra part replaces the same key in the base; the shared
  // base stays as it was.
  auto with = [&](json extra) {
    json b = good;
    b.update(extra);
    return b;
  };
  // Several rows show the order of the checks. " ab " is four bytes as sent but two once trimmed,
  // so trimming comes before the length check. "alllowercase1" is long enough and fails only for
  // its missing capital and special character. "Aa#1" plus 80 letters is 84 bytes, beyond the 72
  // that bcrypt uses.
  const Case cases[] = {
      {"not JSON", "x", 400, ""},
      {"username missing", with({{"role", "viewer"}}), 400, ""},
      {"username over 64 characters",
       with({{"username", std::string(65, 'u')}, {"role", "viewer"}}), 400, ""},
      {"password under 8 characters",
       {{"username", "shorty"}, {"password", "Aa#1"}, {"role", "viewer"}},
       400,
       ""},
      {"role with capital", with({{"username", "cap_role"}, {"role", "Teacher"}}), 400,
       "invalid role"},
      {"blanks around a short name", with({{"username", " ab "}, {"role", "viewer"}}), 400,
       "username too short"},
      {"teacher name 12...", with({{"username", "12800000000"}, {"role", "teacher"}}), 400,
       kMobileText},
      {"teacher name of 12 digits", with({{"username", "138000000001"}, {"role", "teacher"}}), 400,
       kMobileText},
      {"weak password",
       {{"username", "weakling"}, {"password", "alllowercase1"}, {"role", "viewer"}},
       400,
       "密码须同时包含大写、小写、数字和特殊字符"},
      {"password beyond bcrypt's 72 bytes",
       {{"username", "longpass"}, {"password", "Aa#1" + std::string(80, 'x')}, {"role", "viewer"}},
       400,
       "密码过长"},
      {"bad e-mail", with({{"username", "bad_mail"}, {"role", "viewer"}, {"email", "a@b"}}), 400,
       "invalid email format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The string case is sent as the bare character x, which is not JSON. Serialised as a json
    // value it would gain quotes and become a valid document.
    HttpResult r = c.body.is_string() ? SendRaw("POST", "/api/v1/users", c.body.get<std::string>(),
                                                "application/json")
                                      : Post("/api/v1/users", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << r.body;
    } else {
      EXPECT_EQ(Err(r), c.error);
    }
  }
  // Refused requests must leave no row. The name " ab " is looked up as 'ab', the form it would
  // have been stored in.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM users WHERE username IN ('shorty', 'cap_role', "
                          "'ab', '12800000000', '138000000001', 'weakling', 'longpass', "
                          "'bad_mail')")[0]
                .as<int>(),
            0);

  // A teacher: subject kept, e-mail trimmed and lower-cased, display name defaulted, the role's
  // system group made primary.
  HttpResult r = Post("/api/v1/users", {{"username", " 13800000000 "},
                                        {"password", "Good#Pass1"},
                                        {"role", " teacher "},
                                        {"subject", " chemistry "},
                                        {"email", "  Wang@Example.COM "}});
  ASSERT_EQ(r.status, 201) << r.body;
  json t = r.Json();
  EXPECT_EQ(t["username"], "13800000000");
  EXPECT_EQ(t["display_name"], "13800000000");
  EXPECT_EQ(t["role"], "teacher");
  EXPECT_EQ(t["subject"], "chemistry");
  EXPECT_EQ(t["email"], "wang@example.com");
  EXPECT_EQ(t["is_active"], true);
  EXPECT_EQ(t["must_change_password"], false);
  // A missing key reads as 0 here, so the check fails both when no group was assigned and when the
  // field is absent.
  EXPECT_GT(t.value("primary_role_group_id", 0), 0) << r.body;
  // Unset optional fields are left out of the reply, not sent as null.
  EXPECT_FALSE(t.contains("college_id"));
  EXPECT_FALSE(t.contains("last_login_at"));
  std::string hash =
      Db().QueryRow("SELECT password_hash FROM users WHERE id = $1", t["id"].get<int64_t>())[0]
          .as<std::string>();
  EXPECT_TRUE(crypto::CheckPassword("Good#Pass1", hash));
  // The first seven characters of a bcrypt hash give its variant and cost, here 2b and 12.
  // Changing the cost for new passwords means changing this line.
  EXPECT_EQ(hash.substr(0, 7), "$2b$12$");

  // A viewer's subject is dropped; any name of three bytes will do for other roles.
  r = Post("/api/v1/users", with({{"username", "abc"},
                                  {"role", "proctor"},
                                  {"subject", "physics"},
                                  {"display_name", " 监考 "}}));
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["subject"], "");
  EXPECT_EQ(r.Json()["display_name"], "监考");

  // The role differs from that of the account just created, so the username alone decides the
  // conflict.
  r = Post("/api/v1/users", with({{"username", "abc"}, {"role", "viewer"}}));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "username already exists");

  // An unknown role group refuses the request but the account stays, with the requested role.
  r = Post("/api/v1/users",
           with({{"username", "grouped"}, {"role", "grader"}, {"role_group_id", 999999}}));
  // The group is looked up after the account has been inserted, which is why a 400 here does not
  // mean that nothing was stored.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid role group");
  EXPECT_EQ(Db().QueryRow("SELECT role FROM users WHERE username = 'grouped'")[0].as<std::string>(),
            "grader");
}

TEST_F(Users, ListGetUpdateDeactivateActivate) {
  const int64_t teacher = CreateOK({{"username", "13900000001"},
                                    {"password", "Good#Pass1"},
                                    {"role", "teacher"},
                                    {"display_name", "Liu Yang"}});
  const int64_t viewer =
      CreateOK({{"username", "watcher_x"}, {"password", "Good#Pass1"}, {"role", "viewer"}});

  // "LIU" finds "Liu Yang", so the search ignores case and covers display names; the username has
  // only digits. The page size of 1 is echoed back below.
  HttpResult r = Get("/api/v1/users?q=LIU&page=1&page_size=1");
  ASSERT_EQ(r.status, 200) << r.body;
  json page = r.Json();
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["id"], teacher);
  EXPECT_FALSE(page["items"][0].contains("last_login_at"));
  EXPECT_EQ(page["total"], 1);
  // Only a lower bound, because teachers created by other tests on the same server are counted
  // too.
  EXPECT_GE(page["teacher_total"].get<int>(), 1);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["page_size"], 1);

  // Bad list parameters are not errors: an unknown role matches nobody, and an unreadable page or
  // a zero size falls back to page 1 and 20 items.
  r = Get("/api/v1/users?role=nobody&page=x&page_size=0");
  ASSERT_EQ(r.status, 200);
  // Searches the raw text so that an empty result is known to be sent as [], not as null or a
  // missing key.
  EXPECT_EQ(r.body.find("\"items\":[]") != std::string::npos, true) << r.body;
  EXPECT_EQ(r.Json()["page"], 1);
  EXPECT_EQ(r.Json()["page_size"], 20);

  r = Get("/api/v1/users/" + std::to_string(viewer));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Json()["username"], "watcher_x");
  EXPECT_EQ(r.Json()["login_count"], 0);
  for (const char* id : {"999999", "abc"}) {
    r = Get(std::string("/api/v1/users/") + id);
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(Err(r), "not found");
  }

  // An update replaces every field; a left-out "is_active" deactivates.
  r = Put("/api/v1/users/" + std::to_string(viewer),
          {{"display_name", " W "}, {"role", "exam_staff"}, {"subject", "x"}, {"email", "E@X.IO"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["display_name"], "W");
  EXPECT_EQ(r.Json()["role"], "exam_staff");
  EXPECT_EQ(r.Json()["subject"], "");
  EXPECT_EQ(r.Json()["email"], "e@x.io");
  EXPECT_EQ(r.Json()["is_active"], false);
  // The username is not part of the update and survives it, although the other fields were
  // replaced.
  EXPECT_EQ(r.Json()["username"], "watcher_x");

  struct Case {
    std::string path;
    json body;
    int status;
    std::string error;
  };
  const std::string root = "/api/v1/users/" + std::to_string(admin_id_);
  // These cases need the signed-in administrator to be the only active one, so the second
  // administrator is seeded further down. The first body has no "is_active" and so asks for
  // deactivation, while the second keeps the account active but takes the role away. Both would
  // leave no administrator.
  const Case cases[] = {
      {root, {{"role", "admin"}}, 409, "cannot remove the last active admin"},
      {root,
       {{"role", "teacher"}, {"is_active", true}},
       409,
       "cannot remove the last active admin"},
      {root, {{"role", "Admin"}, {"is_active", true}}, 400, "invalid role"},
      {root,
       {{"role", "admin"}, {"is_active", true}, {"email", "x y@z.c"}},
       400,
       "invalid email format"},
      {"/api/v1/users/999999", {{"role", "viewer"}, {"is_active", true}}, 404, "not found"},
  };
  for (const Case& c : cases) {
    r = Put(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
  // The same account may still be edited as long as it stays an active administrator.
  r = Put(root, {{"role", "admin"}, {"is_active", true}, {"display_name", "Root"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["display_name"], "Root");

  // Delete deactivates; never oneself; the last active admin stays.
  r = Delete(root);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "cannot delete yourself");
  r = Delete("/api/v1/users/999999");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  r = Delete("/api/v1/users/" + std::to_string(teacher));
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  // The row can still be read after the delete; only its flag has changed.
  EXPECT_FALSE(Db().QueryRow("SELECT is_active FROM users WHERE id = $1", teacher)[0].as<bool>());

  int64_t other_admin = 0;
  // A second active administrator lifts the last-administrator rule and provides a caller who is
  // not deleting their own account.
  const httpclient::Headers as_other = SeedStaff("root2", "admin", &other_admin);
  r = Delete(root, as_other);
  EXPECT_EQ(r.status, 204) << r.body;  // another active admin exists
  r = srv_->Do("POST", "/api/v1/users/" + std::to_string(other_admin) + "/activate", "", admin_);
  // The signed-in admin was just deactivated: its token no longer admits it.
  EXPECT_NE(r.status, 200);
  // The caller is now the only active administrator, and the check for oneself again gives the
  // answer.
  r = Delete("/api/v1/users/" + std::to_string(other_admin), as_other);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "cannot delete yourself");
  // This must succeed before the test ends: the tests that share this server go on using the first
  // administrator's token, which is refused while the account is inactive.
  r = srv_->Do("POST", root + "/activate", "", as_other);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["is_active"], true);
  r = srv_->Do("POST", "/api/v1/users/999999/activate", "", as_other);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");

  // Only administrators reach these routes.
  r = Get("/api/v1/users", teacher_);
  EXPECT_EQ(r.status, 403) << r.body;
}

TEST_F(Users, ClientMistakesAnswer4xxNot500) {
  const json base = {{"password", "Good#Pass1"}, {"role", "viewer"}};
  // One body is changed step by step. Each request repairs the fault before it and adds the next,
  // so every answer can be tied to a single field.
  json b = base;
  b["username"] = "mistake1";
  b["college_id"] = 999999;
  HttpResult r = Post("/api/v1/users", b);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "college not found");
  // Zero counts as no college, and likewise as no major: the creation below succeeds with both set
  // to 0.
  b["college_id"] = 0;
  b["major_id"] = 999999;
  r = Post("/api/v1/users", b);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "major not found");

  b["major_id"] = 0;
  // The length of 11 is needed because a string built from the bare literal would end at the NUL
  // and send only "Good#Pa".
  b["password"] = std::string("Good#Pa\0ss1", 11);  // refused by the binder: no text holds a NUL
  r = Post("/api/v1/users", b);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "invalid character '\\x00' in string literal");
  b["password"] = "Good#Pass1";
  r = Post("/api/v1/users", b);
  // A 201 also proves that the three refusals stored nothing; otherwise the username would already
  // be taken.
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string path = "/api/v1/users/" + std::to_string(r.Json()["id"].get<int64_t>());
  r = Put(path, {{"role", "viewer"}, {"is_active", true}, {"college_id", 999999}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "college not found");

  // None of these bytes form valid UTF-8: ff and fe never occur in it, and c3 opens a two-byte
  // character that is cut short. Three different routes are asked, so the check is not tied to the
  // user list.
  for (const char* q : {"/api/v1/users?q=%ff", "/api/v1/org/students?q=%fe%ff",
                        "/api/v1/school-grades?stage=%c3"}) {
    r = Get(q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(Err(r), "invalid query encoding") << q;
  }
}

TEST_F(Users, ResetPassword) {
  const int64_t id =
      CreateOK({{"username", "forgetful"}, {"password", "Good#Pass1"}, {"role", "viewer"}});
  const std::string path = "/api/v1/users/" + std::to_string(id) + "/reset-password";
  // Reads the row again at each call, so every check sees the state after the latest reset.
  auto stored = [&] {
    pg::Row row =
        Db().QueryRow("SELECT password_hash, must_change_password FROM users WHERE id = $1", id);
    return std::make_pair(row[0].as<std::string>(), row[1].as<bool>());
  };

  // No body, blanks only, or use_initial: the initial password, with a forced change.
  for (const std::string& body :
       {std::string(), std::string(R"({"password": "   "})"),
        std::string(R"({"use_initial": true, "password": "Other#Pass9", "force_change": false})"),
        std::string("not json")}) {
    SCOPED_TRACE(body);
    HttpResult r = body.empty() ? srv_->Do("POST", path, "", admin_)
                                : SendRaw("POST", path, body, "application/json");
    ASSERT_EQ(r.status, 200) << r.body;
    // Compares the raw body with an ordered_json, which keeps keys as written. A plain json would
    // sort them and hide a change of order. The third body also shows that use_initial overrides
    // both the given password and "force_change": false.
    EXPECT_EQ(r.body, nlohmann::ordered_json({{"message", "password updated"},
                                              {"must_change_password", true},
                                              {"used_initial", true},
                                              {"initial_password", kInitialPassword}})
                          .dump())
        << "key order and values";
    auto [hash, must] = stored();
    EXPECT_TRUE(crypto::CheckPassword(kInitialPassword, hash));
    EXPECT_TRUE(must);
  }

  HttpResult r = Post(path, {{"password", " New#Pass77 "}, {"force_change", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["must_change_password"], false);
  EXPECT_EQ(j["used_initial"], false);
  // The password is sent back only when the configured one was used, never when the administrator
  // chose it.
  EXPECT_FALSE(j.contains("initial_password"));
  auto [hash, must] = stored();
  EXPECT_TRUE(crypto::CheckPassword("New#Pass77", hash));  // trimmed
  EXPECT_FALSE(must);

  // Eight characters are long enough, so the refusal comes from the missing capital, digit and
  // special character.
  r = Post(path, {{"password", "weakweak"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "密码须同时包含大写、小写、数字和特殊字符");
  r = Post("/api/v1/users/999999/reset-password", {{"password", "New#Pass77"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");

  // Each reset left the user a security notice; the initial password is in none of them.
  pg::Result msgs =
      Db().Query("SELECT category, title, body, link FROM user_messages WHERE user_id = $1", id);
  // Four resets to the initial password and one to a given password make five. The weak password
  // and the unknown user were refused and add no notice.
  ASSERT_EQ(msgs.size(), 5u);
  EXPECT_EQ(msgs[0][0].as<std::string>(), "security");
  EXPECT_EQ(msgs[0][1].as<std::string>(), "密码已重置");
  EXPECT_EQ(msgs[0][2].as<std::string>(), "管理员已重置您的登录密码。请使用新密码登录后立即修改。");
  EXPECT_EQ(msgs[0][3].as<std::string>(), "/workspace");
  // The replies above do carry the initial password, but the server's log must not.
  EXPECT_EQ(srv_->Log().find(kInitialPassword), std::string::npos);
}

TEST_F(UsersWithoutInitialPassword, ResetWithoutConfiguredInitialPasswordIsRefused) {
  pg::Pool& db = srv_->Db().Pool();
  int64_t user = 0;
  SeedStaff("someone", "viewer", &user);
  const std::string path = "/api/v1/users/" + std::to_string(user) + "/reset-password";
  // The hash is kept to prove that the refused reset left the old password in force.
  const std::string before =
      db.QueryRow("SELECT password_hash FROM users WHERE id = $1", user)[0].as<std::string>();
  HttpResult r = srv_->Do("POST", path, "", admin_);
  EXPECT_EQ(r.status, 400) << r.body;
  // Only the presence of a message is checked, so its wording may change freely.
  EXPECT_FALSE(Err(r).empty());
  EXPECT_EQ(db.QueryRow("SELECT password_hash FROM users WHERE id = $1", user)[0].as<std::string>(),
            before);
  // A given password still works.
  r = Post(path, {{"password", "New#Pass77"}});
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(Users, JurisdictionScopes) {
  const int64_t id =
      CreateOK({{"username", "upper_view"}, {"password", "Good#Pass1"}, {"role", "viewer"}});
  const std::string path = "/api/v1/users/" + std::to_string(id) + "/jurisdiction-scopes";
  // Created in this order, so that a has the lower ID and {a, b} is the sorted form expected
  // below.
  const int64_t a = ChildAt("child-a", "active");
  const int64_t b = ChildAt("child-b", "active");
  const int64_t off = ChildAt("child-off", "disabled");

  // An unknown user is not a 404 here: no stored scopes reads as unrestricted, whoever is asked
  // about.
  HttpResult r = Get("/api/v1/users/999999/jurisdiction-scopes");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"child_ids":[],"unrestricted":true})");

  // The order and the repeated b are deliberate. The reply to the PUT echoes the request, while
  // the following GET shows the stored set, sorted and with the duplicate gone.
  r = Put(path, {{"child_ids", {b, a, b}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"child_ids", {b, a, b}}, {"unrestricted", false}}));  // as sent
  r = Get(path);
  EXPECT_EQ(r.Json(), json({{"child_ids", {a, b}}, {"unrestricted", false}}));  // stored, sorted

  // Each list pairs a valid school with a bad one: disabled, zero or unknown. One bad entry
  // refuses the whole list.
  for (const json& ids : {json{a, off}, json{a, 0}, json{a, 999999}}) {
    r = Put(path, {{"child_ids", ids}});
    EXPECT_EQ(r.status, 400) << ids.dump();
    EXPECT_EQ(Err(r), "invalid child_id");
  }
  r = Put(path, {{"child_ids", "7"}});
  EXPECT_EQ(r.status, 400);
  // This one read covers all four refusals above; if any of them had stored its valid part, b
  // would be missing.
  EXPECT_EQ(Get(path).Json()["child_ids"], json({a, b}));  // unchanged

  for (const char* body : {R"({"child_ids": []})", R"({"child_ids": null})", "{}"}) {
    // Restricts the user again before each body, so the unrestricted result must come from that
    // body and not from the round before.
    Put(path, {{"child_ids", {a}}});
    r = SendRaw("PUT", path, body, "application/json");
    ASSERT_EQ(r.status, 200) << body;
    EXPECT_EQ(r.body, R"({"child_ids":[],"unrestricted":true})") << body;
    EXPECT_EQ(Get(path).body, R"({"child_ids":[],"unrestricted":true})") << body;
  }
}

TEST_F(Users, ImportRowsByRule) {
  // Header by a Chinese alias; each error names its line of the file, the header line 1 and the
  // blank line counted.
  const std::string file =
      "用户名,密码,姓名,角色,学科,邮箱\r\n"
      "13600000001,Abc123,陈老师,teacher,physics, Chen@School.CN \r\n"
      "\r\n"
      "onlyname\r\n"
      "five5,abcde,,viewer\r\n"
      "12600000001,x,,teacher\r\n"
      "\xe7\x8e\x8b,\xe5\xaf\x86\xe7\xa0\x81,,viewer,chemistry\r\n"
      "bossy,secret6,,Admin\r\n"
      "13600000001,Abc123,,teacher\r\n"
      "mailer,secret6,,grader,,not-an-email\r\n";
  HttpResult r = Upload(file);
  ASSERT_EQ(r.status, 200) << r.body;
  json want = {
      {"imported", 2},
      {"failed", 6},
      {"errors",
       {
           {{"line", 4},
            {"username", "onlyname"},
            {"error", "password must be at least 6 characters"}},
           {{"line", 5},
            {"username", "five5"},
            {"error", "password must be at least 6 characters"}},
           {{"line", 6}, {"username", "12600000001"}, {"error", kMobileText}},
           {{"line", 8}, {"username", "bossy"}, {"error", "invalid role"}},
           {{"line", 9}, {"username", "13600000001"}, {"error", "username already exists"}},
           {{"line", 10}, {"username", "mailer"}, {"error", "invalid email format"}},
       }},
  };
  EXPECT_EQ(r.Json(), want);

  // The address had blanks around it and capitals in the file, and is stored as the create route
  // would store it. Imported accounts are active and are not forced to change their password.
  pg::Row t = Db().QueryRow(
      "SELECT display_name, role, subject, email, is_active, must_change_password, password_hash "
      "FROM users WHERE username = '13600000001'");
  EXPECT_EQ(t[0].as<std::string>(), "陈老师");
  EXPECT_EQ(t[1].as<std::string>(), "teacher");
  EXPECT_EQ(t[2].as<std::string>(), "physics");
  EXPECT_EQ(t[3].as<std::string>(), "chen@school.cn");
  EXPECT_TRUE(t[4].as<bool>());
  EXPECT_FALSE(t[5].as<bool>());
  EXPECT_TRUE(crypto::CheckPassword("Abc123", t[6].as<std::string>()));
  // One Chinese character is three bytes: long enough for a username; the subject is dropped for
  // a viewer and the display name defaults to the username.
  pg::Row w = Db().QueryRow("SELECT display_name, subject FROM users WHERE username = '王'");
  EXPECT_EQ(w[0].as<std::string>(), "王");
  EXPECT_EQ(w[1].as<std::string>(), "");

  // The imported account holds its role's system group, like one created through the API.
  r = Get("/api/v1/users?q=13600000001");
  ASSERT_EQ(r.Json()["items"].size(), 1u);
  // A missing key would read as 0 and fail, so this proves that a group was really assigned.
  EXPECT_GT(r.Json()["items"][0].value("primary_role_group_id", 0), 0);
}

TEST_F(Users, ImportWholeFileOutcomes) {
  // The first field decides the header, trimmed and in any case; a byte-order mark does not hide
  // it. Other first words are data.
  HttpResult r = PostRaw("\xEF\xBB\xBFUsername ,password\nbom_user,secret6,,viewer\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"imported", 1}, {"failed", 0}}));
  r = PostRaw("login,pass,,viewer\n");
  // When no row is imported the status is 400, though the body still has the counts. A single good
  // row turns it into 200, as in the file of 61 rows below.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json(), json({{"imported", 0},
                            {"failed", 1},
                            {"errors",
                             {{{"line", 1},
                               {"username", "login"},
                               {"error", "password must be at least 6 characters"}}}}}));

  // 60 bad rows and a good one: 200, every failure counted, the first 50 listed.
  std::string many;
  for (int i = 0; i < 60; ++i) many += "bad" + std::to_string(i) + ",x,,viewer\n";
  many += "good_one,secret6,,viewer\n";
  r = Upload(many);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["imported"], 1);
  EXPECT_EQ(j["failed"], 60);
  ASSERT_EQ(j["errors"].size(), 50u);
  EXPECT_EQ(j["errors"][49]["line"], 50);
  r = Upload(",,,\n");  // a row of empty fields is a data row without a username
  EXPECT_EQ(r.status, 400);
  // The error has no "username" key, because the row gave none to report.
  EXPECT_EQ(r.Json(), json({{"imported", 0},
                            {"failed", 1},
                            {"errors", {{{"line", 1}, {"error", "username too short"}}}}}));

  struct Case {
    const char* name;
    HttpResult result;
    std::string error;
  };
  httpclient::Multipart no_file;
  no_file.AddField("other", "a,b");
  std::string over_cap;
  // Each row is valid by itself and their number is one over the limit of 500, so the refusal
  // comes from the count alone.
  for (int i = 0; i < 501; ++i) over_cap += "cap" + std::to_string(i) + ",secret6,,viewer\n";
  // The requests are sent while this array is being filled, in the order of its rows; the loop
  // below only checks the stored replies.
  const Case cases[] = {
      {"empty raw body", PostRaw(""), "empty csv body"},
      {"multipart without a file part",
       SendRaw("POST", "/api/v1/users/import", no_file.Body(), no_file.ContentType()),
       "empty csv body"},
      {"header only", Upload("username,password,display_name\r\n"), "no data rows"},
      {"blank rows only", PostRaw("\n  \n\n"), "no data rows"},
      {"not UTF-8", Upload("name\xff,secret6\n"), "csv must be utf-8"},
      {"over the row cap", Upload(over_cap), "too many rows: at most 500"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.status, 400) << c.name;
    EXPECT_EQ(Err(c.result), c.error) << c.name;
  }
  // A quote inside an unquoted field breaks the CSV syntax. The parser's wording is left open, but
  // the message must name the line.
  r = PostRaw("a,b\"c\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(Err(r).find("line 1"), std::string::npos) << r.body;
}

TEST_F(Users, TemplateDownloadsAndImportsBack) {
  HttpResult r = Get("/api/v1/users/import/template");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"users_import_template.csv\"");
  // The header takes 49 characters and the line ending two, which gives 51. A new or renamed
  // column changes this length as well as the text.
  EXPECT_EQ(r.body.substr(0, 51), "username,password,display_name,role,subject,email\r\n");
  EXPECT_NE(r.body.substr(0, 3), "\xEF\xBB\xBF");

  HttpResult back = Upload(r.body);
  ASSERT_EQ(back.status, 200) << back.body;
  // The sample rows must pass the import rules and use numbers that no other test on this server
  // creates, or they would fail as duplicates. A stricter import rule may therefore call for a new
  // template.
  EXPECT_EQ(back.Json(), json({{"imported", 2}, {"failed", 0}}));
  pg::Result rows = Db().Query(
      "SELECT role, subject FROM users WHERE username IN ('13800138001', '13900139002') "
      "ORDER BY username");
  ASSERT_EQ(rows.size(), 2u);
  // Sorting by username puts the 138 number before the 139 one, which fixes the subject expected
  // in each row.
  EXPECT_EQ(rows[0][1].as<std::string>(), "chemistry");
  EXPECT_EQ(rows[1][1].as<std::string>(), "physics");
}

}  // namespace
}  // namespace orvella::testing
