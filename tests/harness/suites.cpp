/*
 * Backs two gtest fixtures whose shared objects are static, so they are built once per suite and
 * used by its tests in turn. ServerSuite starts a server process, seeds staff accounts straight
 * into its database, sends requests with their tokens, and reads events back through the same
 * database. StoreSuite has no server: it works on a cloned database and truncates the tables named
 * by the fixture before each test. In both, the store sits on a pool owned by the server or
 * database object, so teardown deletes the store first.
 */
#include "tests/harness/suites.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/pg/pg.h"

namespace orvella::testing {

void ServerSuite::StartServer(TestServerOptions options, bool complete_setup) {
  srv_ = new TestServer(std::move(options));
  // Without setup the header sets stay empty and the ids 0, so calls that default to admin_ carry
  // no Authorization header.
  if (!complete_setup) return;
  srv_->CompleteSetup();
  admin_ = SeedStaff("suite_admin", "admin", &admin_id_);
  teacher_ = SeedStaff("suite_teacher", "teacher", &teacher_id_);
}

void ServerSuite::StopServer() {
  // These members are inline statics shared by every suite derived from this class in the process.
  // Resetting them keeps the next suite from using a store, id or token that belonged to this
  // server.
  delete store_;
  store_ = nullptr;
  delete srv_;
  srv_ = nullptr;
  admin_id_ = teacher_id_ = 0;
  admin_.clear();
  teacher_.clear();
}

repository::Store& ServerSuite::Store() {
  // Built on first use and kept until StopServer, so it refers to the pool of the server now
  // running.
  if (store_ == nullptr) store_ = new repository::Store{Db()};
  return *store_;
}

httpclient::Headers ServerSuite::SeedStaff(const std::string& username, const std::string& role,
                                           int64_t* id) {
  // The account is a row written to the database and the token is signed locally, so no login
  // request is made.
  const int64_t uid = srv_->SeedUser(username, kSeedPassword, role);
  if (id != nullptr) *id = uid;
  return TestServer::Bearer(srv_->TokenFor(uid, username, role));
}

HttpResult ServerSuite::Get(const std::string& path, const httpclient::Headers& as) {
  return srv_->Get(path, as);
}

HttpResult ServerSuite::Send(const std::string& method, const std::string& path,
                             const nlohmann::json& body, const httpclient::Headers& as) {
  return SendRaw(method, path, body.dump(), "application/json", as);
}

HttpResult ServerSuite::Delete(const std::string& path, const httpclient::Headers& as) {
  return srv_->Do("DELETE", path, "", as);
}

HttpResult ServerSuite::SendRaw(const std::string& method, const std::string& path,
                                const std::string& body, const std::string& content_type,
                                const httpclient::Headers& as) {
  httpclient::Headers headers = as;
  // Added to a copy of the caller's headers, so admin_ and teacher_ never pick up a content type.
  headers.emplace_back("Content-Type", content_type);
  return srv_->Do(method, path, body, headers);
}

int64_t ServerSuite::TeacherSession(const std::string& title, int64_t experiment, int64_t lab,
                                    bool start, const std::string& type) {
  nlohmann::json body = {{"title", title}, {"experiment_id", experiment}, {"lab_id", lab}};
  if (type == "exam") {
    body["session_type"] = "exam";
    body["duration_minutes"] = 30;
  }
  HttpResult c = Post("/api/v1/lessons", body, teacher_);
  EXPECT_EQ(c.status, 201) << c.body;
  // EXPECT_EQ records the failure but lets the function go on, so this return keeps an error body
  // from being read as a lesson; callers see 0. A failed start is recorded too, but the id is
  // still returned.
  if (c.status != 201) return 0;
  const int64_t id = c.Json()["id"];
  if (start) {
    HttpResult r = Post("/api/v1/lessons/" + std::to_string(id) + "/start",
                        nlohmann::json::object(), teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  return id;
}

std::string ServerSuite::Err(const HttpResult& r) {
  // With exceptions switched off, a body that is not JSON parses to a discarded value, which fails
  // is_object() and gives "".
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (!j.is_object() || !j.contains("error") || !j["error"].is_string()) return "";
  return j["error"].get<std::string>();
}

std::vector<nlohmann::json> ServerSuite::SessionEvents(int64_t session, const std::string& type,
                                                       bool with_actor) {
  std::vector<nlohmann::json> out;
  // An SQL NULL payload arrives as the text 'null' and parses to a JSON null, so the string
  // conversion below never meets a NULL column.
  for (const auto& r : Db().Query("SELECT COALESCE(payload_json::text, 'null'),"
                                  " COALESCE(actor_user_id, 0) FROM session_events"
                                  " WHERE session_id = $1 AND event_type = $2 ORDER BY id",
                                  session, type)) {
    nlohmann::json payload = nlohmann::json::parse(r[0].as<std::string>());
    // Indexing by key turns a null payload into an object, so an event without payload by user 5
    // becomes {"__actor": 5}. A payload that is an array would throw here.
    if (with_actor) payload["__actor"] = r[1].as<int64_t>();
    out.push_back(std::move(payload));
  }
  return out;
}

std::vector<nlohmann::json> ServerSuite::SessionEventLog(int64_t session,
                                                         const std::string& pattern) {
  std::vector<nlohmann::json> out;
  for (const auto& r : Db().Query("SELECT event_type, COALESCE(payload_json::text, 'null')"
                                  " FROM session_events WHERE session_id = $1"
                                  " AND event_type LIKE $2 ORDER BY id",
                                  session, pattern)) {
    out.push_back({{"type", r[0].as<std::string>()},
                   {"payload", nlohmann::json::parse(r[1].as<std::string>())}});
  }
  return out;
}

void ServerSuite::DeleteRows(std::initializer_list<const char*> tables) {
  for (const char* table : tables) Srv().Db().Pool().Exec(std::string("DELETE FROM ") + table);
}

redis::Client& ServerSuite::Redis() {
  // One client serves the whole process and is never deleted. The address is read at the first
  // call, so later changes to the variable have no effect.
  static redis::Client* client = [] {
    redis::Options o;
    o.addr = EnvOr("ORVELLA_TEST_REDIS_ADDR", "127.0.0.1:6381");
    return new redis::Client(o);
  }();
  return *client;
}

bool ServerSuite::AwaitOnline(const std::string& device_id) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (Redis().Exists("device:online:" + device_id) == 0) {
    // The deadline is looked at only after a check of the key, so the key is read at least once.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool ServerSuite::Await(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One more check after the deadline, so work that finished during the last sleep still counts.
  return done();
}

void StoreSuite::SetUpTestSuite() {
  db_ = new TestDatabase();
  store_ = new repository::Store{db_->Pool()};
}

void StoreSuite::TearDownTestSuite() {
  delete store_;
  store_ = nullptr;
  delete db_;
  db_ = nullptr;
}

void StoreSuite::SetUp() {
  // TRUNCATE needs at least one table name, so an empty list has to leave here.
  if (tables_.empty()) return;
  std::string list;
  // Names are joined into one statement: {"a", "b"} gives "TRUNCATE a, b RESTART IDENTITY
  // CASCADE". CASCADE also empties tables that refer to these, listed or not.
  for (const std::string& t : tables_) list += (list.empty() ? "" : ", ") + t;
  pool().Exec("TRUNCATE " + list + " RESTART IDENTITY CASCADE");
}

int64_t StoreSuite::Count(const std::string& table) {
  return pool().QueryRow("SELECT count(*) FROM " + table)[0].as<int64_t>();
}

}  // namespace orvella::testing
