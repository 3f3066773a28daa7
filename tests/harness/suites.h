// Shared test suites.
//
// ServerSuite: one running orvella-server for the whole suite, setup completed, an administrator
// and a teacher with their tokens, and call helpers that default to the administrator.
//
//   class UsersApi : public ServerSuite {};
//   TEST_F(UsersApi, Lists) {
//     HttpResult r = Get("/api/v1/users");
//     EXPECT_EQ(r.status, 200) << r.body;
//     EXPECT_EQ(Err(Send("POST", "/api/v1/users", {{"username", ""}})), "...");
//   }
//
// A suite that needs another mode or configuration starts the server itself:
//   static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
//
// Rows a test stands on are written through the store on the server's own database: Store() with
// the seeders of tests/harness/classroom.h, or a whole classroom at once:
//   Classroom room = MakeClassroom({.seat_nos = {"01", "02"}});   // a running lesson
//   HttpResult r = Get(LessonPath(room.session, "/seats"), teacher_);
//
// StoreSuite: one cloned database for the suite, a Store on it, and the tables a test writes
// emptied before each test:
//   class OrgStore : public StoreSuite {
//    protected:
//     OrgStore() : StoreSuite({"org_students", "org_classes", "majors", "colleges"}) {}
//   };
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/redis/redis.h"
#include "tests/harness/classroom.h"
#include "tests/harness/testdb.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {

class ServerSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite() { StopServer(); }

 protected:
  // Starts the suite's server; with `complete_setup`, marks setup completed and seeds the
  // administrator "suite_admin" and the teacher "suite_teacher" (password kSeedPassword).
  static void StartServer(TestServerOptions options = {}, bool complete_setup = true);
  static void StopServer();

  static constexpr const char* kSeedPassword = "Passw0rd-1";

  static TestServer& Srv() { return *srv_; }
  // The server's database, and a store on it.
  static pg::Pool& Db() { return srv_->Db().Pool(); }
  static repository::Store& Store();
  // A room with seats, terminals, experiment and session, written through Store()
  // (BuildClassroom).
  static Classroom MakeClassroom(const ClassroomOptions& options = {}) {
    return BuildClassroom(Store(), options);
  }

  // "/api/v1/<collection>/<id><rest>", and the same for lessons: LessonPath(7, "/start").
  static std::string ItemPath(const std::string& collection, int64_t id,
                              const std::string& rest = "") {
    return "/api/v1/" + collection + "/" + std::to_string(id) + rest;
  }
  static std::string LessonPath(int64_t id, const std::string& rest = "") {
    return ItemPath("lessons", id, rest);
  }

  // Seeds a staff account and returns its bearer headers (password kSeedPassword).
  static httpclient::Headers SeedStaff(const std::string& username, const std::string& role,
                                       int64_t* id = nullptr);

  // Calls, by default as the administrator. A JSON body is sent with its content type.
  static HttpResult Get(const std::string& path, const httpclient::Headers& as = admin_);
  static HttpResult Send(const std::string& method, const std::string& path,
                         const nlohmann::json& body, const httpclient::Headers& as = admin_);
  static HttpResult Post(const std::string& path, const nlohmann::json& body,
                         const httpclient::Headers& as = admin_) {
    return Send("POST", path, body, as);
  }
  static HttpResult Put(const std::string& path, const nlohmann::json& body,
                        const httpclient::Headers& as = admin_) {
    return Send("PUT", path, body, as);
  }
  static HttpResult Delete(const std::string& path, const httpclient::Headers& as = admin_);
  // A raw body with its own content type.
  static HttpResult SendRaw(const std::string& method, const std::string& path,
                            const std::string& body, const std::string& content_type,
                            const httpclient::Headers& as = admin_);

  // The reply's "error" text; empty when the body is not a JSON object with one.
  static std::string Err(const HttpResult& r);
  // A lesson (with `type` "exam", a 30-minute exam) of the room and experiment, created by the
  // suite's teacher through the API and started unless told otherwise; its ID.
  static int64_t TeacherSession(const std::string& title, int64_t experiment, int64_t lab,
                                bool start = true, const std::string& type = "lesson");
  // The session's event log, oldest first. SessionEvents: the payloads of the events of one type
  // (null for none), with `with_actor` each with "__actor": the acting user's ID, 0 for none.
  // SessionEventLog: every event whose type is LIKE `pattern`, as {"type", "payload"}.
  static std::vector<nlohmann::json> SessionEvents(int64_t session, const std::string& type,
                                                   bool with_actor = false);
  static std::vector<nlohmann::json> SessionEventLog(int64_t session,
                                                     const std::string& pattern = "%");
  // Deletes every row of the tables, in the order given (plain deletes: the database's own
  // ON DELETE rules apply to the rows that refer to them).
  static void DeleteRows(std::initializer_list<const char*> tables);
  // The test run's Redis (the one the servers use), for presence keys and other shared state.
  static redis::Client& Redis();
  // Presence marks are written behind the request by a queue: waits up to 3 s for the device's
  // online key to show up (true) or stay away.
  static bool AwaitOnline(const std::string& device_id);
  // Work behind the requests (timers, workers): polls `done` every 100 ms for up to 20 s and
  // answers its last result.
  static bool Await(const std::function<bool()>& done);

  static inline TestServer* srv_ = nullptr;
  static inline int64_t admin_id_ = 0;
  static inline int64_t teacher_id_ = 0;
  static inline httpclient::Headers admin_;
  static inline httpclient::Headers teacher_;

 private:
  static inline repository::Store* store_ = nullptr;
};

class StoreSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  // The tables emptied (RESTART IDENTITY CASCADE) before each test.
  explicit StoreSuite(std::vector<std::string> tables = {}) : tables_(std::move(tables)) {}
  void SetUp() override;

  static pg::Pool& pool() { return db_->Pool(); }
  static repository::Store& store() { return *store_; }
  static TestDatabase& db() { return *db_; }
  // Rows of a table.
  static int64_t Count(const std::string& table);

  static inline TestDatabase* db_ = nullptr;
  static inline repository::Store* store_ = nullptr;

 private:
  std::vector<std::string> tables_;
};

}  // namespace orvella::testing
