// The error families over HTTP. A refusal answers its kind's status with its text wherever the
// store throws it. Failures of the database and of the object store are the route's failure,
// never a refusal of the client: a statement made to fail (or a foreign key the database
// enforces) answers the route's 500 text where these routes used to answer 4xx with the
// database's words (or a refusal that blamed the client), a deadlock is a failure like any other,
// a connection the database ends answers 503 "database unavailable", and an object store that
// cannot be reached answers 503 "storage unavailable".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/pg/pg.h"
#include "platform/zip/writer.h"
#include "tests/harness/classroom.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/relay.h"
#include "tests/harness/suites.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// What a failing write does in its trigger.
constexpr char kRaise[] = "RAISE EXCEPTION 'statement made to fail'";
constexpr char kDeadlock[] =
    "RAISE EXCEPTION 'deadlock made to happen' USING ERRCODE = 'deadlock_detected'";
constexpr char kEndConnection[] = "PERFORM pg_terminate_backend(pg_backend_pid())";

// One statement kind of a table fails while the holder lives: writes through a trigger that
// runs `failure` (raises, by default), reads by the table being renamed away.
class BrokenTable {
 public:
  enum class Kind { kWrites, kReads };
  BrokenTable(pg::Pool& db, std::string table, Kind kind, const std::string& failure = kRaise)
      : db_(db), table_(std::move(table)), kind_(kind) {
    if (kind_ == Kind::kWrites) {
      db_.Exec(
          "CREATE OR REPLACE FUNCTION error_model_test_fail() RETURNS trigger LANGUAGE plpgsql "
          "AS $$ BEGIN " +
          failure + "; RETURN NULL; END $$");
      db_.Exec("CREATE TRIGGER error_model_test_fail BEFORE INSERT OR UPDATE OR DELETE ON " +
               table_ + " FOR EACH STATEMENT EXECUTE FUNCTION error_model_test_fail()");
    } else {
      db_.Exec("ALTER TABLE " + table_ + " RENAME TO " + table_ + "_gone");
    }
  }
  ~BrokenTable() {
    if (kind_ == Kind::kWrites) {
      db_.Exec("DROP TRIGGER error_model_test_fail ON " + table_);
    } else {
      db_.Exec("ALTER TABLE " + table_ + "_gone RENAME TO " + table_);
    }
  }
  BrokenTable(const BrokenTable&) = delete;
  BrokenTable& operator=(const BrokenTable&) = delete;

 private:
  pg::Pool& db_;
  std::string table_;
  Kind kind_;
};

class StoreFailureReplies : public ServerSuite {};

TEST_F(StoreFailureReplies, AFailedStatementIsTheRoutesFailure) {
  using Kind = BrokenTable::Kind;
  const int64_t lab = SeedLab(Store(), "error-model room");
  HttpResult r = Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "01"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t seat = r.Json()["id"];
  r = Post("/api/v1/org/colleges", {{"name", "error-model college"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t college = r.Json()["id"];
  r = Post("/api/v1/question-banks", {{"name", "error-model paper"}}, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t bank = r.Json()["id"];
  const int64_t teacher_group =
      Db().QueryRow("SELECT id FROM role_groups WHERE code = 'system_teacher'")[0].as<int64_t>();

  const struct {
    const char* name;
    const char* table;
    Kind kind;
    std::function<HttpResult()> call;
    std::string reply;  // the route's 500 text
    int before;         // what the route answered for this failure before
  } cases[] = {
      {"login", "users", Kind::kReads,
       [] {
         return Srv().Do("POST", "/api/v1/auth/login",
                         json{{"username", "suite_admin"}, {"password", "x"}}.dump(), {});
       },
       "record login", 401},
      {"seat create", "seats", Kind::kWrites,
       [&] {
         return Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "02"}});
       },
       "create seat failed, device_sn may duplicate", 400},
      {"seat update", "seats", Kind::kWrites,
       [&] {
         return Put(ItemPath("seats", seat), {{"seat_no", "01"}, {"device_sn", "SN-9"}});
       },
       "update seat failed, device_sn may duplicate", 400},
      {"seat layout", "labs", Kind::kWrites,
       [&] {
         return Put(
             ItemPath("labs", lab, "/seat-layout"),
             {{"rows", 2}, {"cols", 2}, {"seats", {{{"seat_id", seat}, {"row", 0}, {"col", 1}}}}});
       },
       "save layout failed", 400},
      {"stream health", "labs", Kind::kReads,
       [&] { return Get(ItemPath("labs", lab, "/stream-health")); }, "list seats failed", 404},
      {"question tag", "question_tags", Kind::kWrites,
       [] {
         return Post("/api/v1/question-tags", {{"name", "光学"}, {"subject", "physics"}}, teacher_);
       },
       "create failed", 400},
      {"paper enable", "question_banks", Kind::kWrites,
       [&] { return Post(ItemPath("question-banks", bank, "/enable"), json::object(), teacher_); },
       "get failed", 409},
      {"teacher assignment", "teacher_org_assignments", Kind::kWrites,
       [&] {
         return Post("/api/v1/org/teachers/assign",
                     {{"user_id", teacher_id_}, {"college_id", college}});
       },
       "get major failed", 400},
      {"account with a role group", "user_role_groups", Kind::kWrites,
       [&] {
         return Post("/api/v1/users", {{"username", "13911112222"},
                                       {"password", "Teach3r-Pass!"},
                                       {"role", "teacher"},
                                       {"role_group_id", teacher_group}});
       },
       "create failed", 400},
      {"account import", "users", Kind::kWrites,
       [] {
         return SendRaw("POST", "/api/v1/users/import",
                        "username,password,display_name,role\n13911113333,Teacher09,张,teacher\n",
                        "text/csv");
       },
       "import failed", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult got;
    {
      BrokenTable broken(Db(), c.table, c.kind);
      got = c.call();
    }
    EXPECT_NE(got.status, c.before);
    EXPECT_EQ(got.status, 500) << got.body;
    EXPECT_EQ(got.body, (json{{"error", c.reply}}.dump()));
  }

  // Mended, the same calls go through.
  EXPECT_EQ(Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "02"}}).status, 201);
  EXPECT_EQ(Post(ItemPath("question-banks", bank, "/enable"), json::object(), teacher_).status,
            200);
}

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  zip::StreamWriter w([&](std::string_view d) { out.append(d); });
  for (const auto& [name, data] : entries) w.Add(name, data);
  w.Close();
  return out;
}

std::string FormFile(const std::string& content) {
  return "--EMBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.zip\"\r\n"
         "Content-Type: application/zip\r\n\r\n" +
         content + "\r\n--EMBOUNDARY--\r\n";
}
constexpr char kFormType[] = "multipart/form-data; boundary=EMBOUNDARY";

// A server whose object store goes away after the start.
class StorageDownReplies : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    relay_ = StartBehindObjectStoreRelay([] { StartServer(); });
  }
  static void TearDownTestSuite() {
    delete relay_;
    relay_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  static inline FreezingRelay* relay_ = nullptr;
};

TEST_F(StorageDownReplies, ObjectsAndBundlesAnswer503) {
  const json picture = {
      {"bucket", "videos"}, {"object_key", "bundle:files/001.png"}, {"content_type", "image/png"}};
  const std::string bank_zip =
      ZipOf({{"files/001.png", "PNG"},
             {"question_bank.json", json{{"format_version", 2},
                                         {"bank", {{"name", "down"}}},
                                         {"items",
                                          {{{"question_type", "single_choice"},
                                            {"title", "t"},
                                            {"body_json", {{"content_images", {picture}}}}}}}}
                                        .dump()}});
  const std::string experiment_zip =
      ZipOf({{"files/001.png", "PNG"},
             {"experiment.json",
              json{{"format_version", 2},
                   {"experiment", {{"name", "down"}, {"media_json", {{"info_image", picture}}}}}}
                  .dump()}});

  // The store stops listening: every call is refused.
  delete relay_;
  relay_ = nullptr;
  const std::string kDown = R"({"error":"storage unavailable"})";
  HttpResult r = Get("/api/v1/media/object?bucket=videos&key=sessions/1/a.bin");
  EXPECT_EQ(r.status, 503) << r.body;  // was 404 "object not found"
  EXPECT_EQ(r.body, kDown);
  r = SendRaw("POST", "/api/v1/question-banks/import.zip", FormFile(bank_zip), kFormType, teacher_);
  EXPECT_EQ(r.status, 503) << r.body;  // was 400 "upload files/001.png: <the client's words>"
  EXPECT_EQ(r.body, kDown);
  r = SendRaw("POST", "/api/v1/experiments/import.zip", FormFile(experiment_zip), kFormType,
              teacher_);
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.body, kDown);
}

// ---- Refusals, the database's failures and its lost connections, route by route

class ErrorFamilies : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"exam_seat_events", "exam_checkins", "exam_slot_group_sessions", "exam_slots",
                "exam_candidates", "exam_task_school_participations", "exam_groups", "exam_tasks"});
  }
  static int64_t Task(const std::string& status, const std::string& mode = "preplanned") {
    return Db()
        .QueryRow(
            "INSERT INTO exam_tasks (name, status, admission_mode) VALUES ('错误', $1, $2)"
            " RETURNING id",
            status, mode)[0]
        .as<int64_t>();
  }
  // A task in on-site admission with one room of one seat, its open slot and one candidate:
  // the path of the desk's seat confirmation and its body.
  static std::pair<std::string, json> OpenDesk() {
    static int n = 0;
    const int64_t task = Task("scheduled", "onsite_room");
    const int64_t lab = SeedLab(Store(), "error-families room " + std::to_string(++n));
    SeedSeat(Store(), lab, "01");
    const int64_t group = Db().QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, name, lab_id)"
                                  " VALUES ($1, 'A', $2) RETURNING id",
                                  task, lab)[0]
                              .as<int64_t>();
    const int64_t slot =
        Db().QueryRow(
                "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title,"
                " checkin_status) VALUES ($1, $2, 1, 'slot', 'open') RETURNING id",
                task, group)[0]
            .as<int64_t>();
    const int64_t candidate =
        Db().QueryRow(
                "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, student_no)"
                " VALUES ($1, $2, 's1', 's1') RETURNING id",
                task, group)[0]
            .as<int64_t>();
    return {
        ItemPath("exam-tasks", task, "/slots/" + std::to_string(slot) + "/checkin/confirm-seat"),
        json{{"candidate_id", candidate}, {"seat_no", "01"}}};
  }
  static std::string EvidencePath(const LearningRows& rows) {
    return ItemPath("org/classes", rows.klass,
                    "/students/" + std::to_string(rows.students[0]) + "/learning-evidence");
  }
};

TEST_F(ErrorFamilies, EachRefusalKindAnswersItsStatusAndText) {
  const LearningRows rows = SeedLearningRows(Db(), 1);
  const int64_t locked = Task("active");
  Db().Exec("UPDATE exam_tasks SET admission_mode_locked = true WHERE id = $1", locked);
  const int64_t running = Task("active");
  const struct {
    const char* name;
    std::function<HttpResult()> call;
    int status;
    std::string text;
  } cases[] = {
      {"invalid",
       [&] {
         return Post(EvidencePath(rows), {{"evidence_type", "note"}});
       },
       400, "invalid evidence type"},
      {"forbidden",
       [&] {
         return Put(ItemPath("exam-tasks", locked, "/admission-mode"),
                    {{"admission_mode", "continuous"}});
       },
       403, "入场模式已由上级锁定，不可修改"},
      {"not found",
       [] {
         return Put(ItemPath("exam-tasks", 999999, "/admission-mode"),
                    {{"admission_mode", "continuous"}});
       },
       404, "not found"},
      {"conflict", [&] { return Delete(ItemPath("exam-tasks", running)); }, 409,
       "exam task cannot be modified in current status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResult r = c.call();
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body, (json{{"error", c.text}}.dump()));
  }
}

TEST_F(ErrorFamilies, AWriteTheDatabaseRefusesIsTheRoutesFailure) {
  const LearningRows rows = SeedLearningRows(Db(), 1);
  const auto [confirm, seat] = OpenDesk();
  const int64_t task = Task("active");
  const struct {
    const char* name;
    std::function<HttpResult()> call;
    std::string reply;  // the route's 500 text; the route answered 400 and the database's words
  } cases[] = {
      {"learning evidence of a textbook that does not exist",
       [&] {
         return Post(EvidencePath(rows), {{"evidence_type", "quiz"},
                                          {"textbook_id", 999999},
                                          {"node_type", "section"},
                                          {"node_id", rows.sections[0]}});
       },
       "create failed"},
      {"school participation of a task that does not exist",
       [] {
         return Post(ItemPath("exam-tasks", 999999, "/school-participations"), {{"school_id", 5}});
       },
       "upsert failed"},
      {"check-in whose write fails",
       [&] {
         BrokenTable broken(Db(), "exam_checkins", BrokenTable::Kind::kWrites);
         return Post(confirm, seat);
       },
       "confirm seat failed"},
      {"admission mode whose write fails",
       [&] {
         BrokenTable broken(Db(), "exam_tasks", BrokenTable::Kind::kWrites);
         return Put(ItemPath("exam-tasks", task, "/admission-mode"),
                    {{"admission_mode", "continuous"}});
       },
       "update failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResult r = c.call();
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(r.body, (json{{"error", c.reply}}.dump()));
  }
  // Mended, the check-in goes through.
  EXPECT_EQ(Post(confirm, seat).status, 200);
}

TEST_F(ErrorFamilies, ADeadlockOrALostConnectionIsNeverTheClientsFault) {
  const int64_t task = Task("active");
  const std::string participations = ItemPath("exam-tasks", task, "/school-participations");
  const auto [confirm, seat] = OpenDesk();
  const struct {
    const char* name;
    const char* table;
    const char* failure;
    std::function<HttpResult()> call;
    int status;
    std::string reply;
  } cases[] = {
      {"deadlock of a participation", "exam_task_school_participations", kDeadlock,
       [&] {
         return Post(participations, {{"school_id", 5}});
       },
       500, "upsert failed"},
      {"deadlock of a check-in", "exam_checkins", kDeadlock, [&] { return Post(confirm, seat); },
       500, "confirm seat failed"},
      {"lost connection of a participation", "exam_task_school_participations", kEndConnection,
       [&] {
         return Post(participations, {{"school_id", 5}});
       },
       503, "database unavailable"},
      {"lost connection of a check-in", "exam_checkins", kEndConnection,
       [&] { return Post(confirm, seat); }, 503, "database unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult r;
    {
      BrokenTable broken(Db(), c.table, BrokenTable::Kind::kWrites, c.failure);
      r = c.call();
    }
    EXPECT_NE(r.status, 400);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body, (json{{"error", c.reply}}.dump()));
  }
  // The pool comes back from the ended connections.
  const HttpResult r = Post(confirm, seat);
  EXPECT_EQ(r.status, 200) << r.body;
}

// A server whose database connections carry a name of their own, so that the test can end
// them and leave its own.
class LostDatabase : public ServerSuite {
 public:
  static constexpr const char* kServerConnections = "error_model_lost_db";
  static void SetUpTestSuite() {
    StartServer({.postgres_url = [](const std::string& url) {
      return url + (url.find('?') == std::string::npos ? "?" : "&") +
             "application_name=" + kServerConnections;
    }});
  }
};

// The database ends the server's connections and refuses new ones: the steps of the request
// chain that read it (the staff account's access, the terminal guard in both its forms) pass the
// loss on, answered 503 "database unavailable" like a handler's statement, never as a refusal of
// the caller or as their own failure.
TEST_F(LostDatabase, TheRequestChainAnswersItAsUnavailable) {
  const int64_t lab = SeedLab(Store(), "lost database room");
  const std::string device = RegisterSeatTerminal(Store(), lab, "01", "lostdb");
  const httpclient::Headers terminal = TerminalHeaders(device);
  ASSERT_EQ(Get("/api/v1/users").status, 200);
  ASSERT_EQ(Get("/api/v1/device/hand-raise/status", terminal).status, 200);

  const struct {
    const char* name;
    std::function<HttpResult()> call;
  } cases[] = {
      {"staff route", [] { return Get("/api/v1/users"); }},
      {"terminal route", [&] { return Get("/api/v1/device/hand-raise/status", terminal); }},
      {"terminal upload route",
       [&] { return Post("/api/v1/device/upload/init", json::object(), terminal); }},
  };
  {
    // From the maintenance database: nobody may connect to the server's for a while.
    struct Closed {
      pg::Pool admin{TestDatabase::AdminUrl(), 1};
      const std::string name = Srv().Db().Name();
      void Allow(bool on) {
        admin.Exec("ALTER DATABASE \"" + name + "\" ALLOW_CONNECTIONS " + (on ? "true" : "false"));
      }
      Closed() { Allow(false); }
      ~Closed() { Allow(true); }
    } closed;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      closed.admin.Exec(
          "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
          " WHERE datname = $1 AND application_name = $2",
          closed.name, std::string(kServerConnections));
      const HttpResult r = c.call();
      EXPECT_EQ(r.status, 503) << r.body;
      EXPECT_EQ(r.body, R"({"error":"database unavailable"})");
    }
  }
  // Connections come back.
  EXPECT_EQ(Get("/api/v1/users").status, 200);
  EXPECT_EQ(Get("/api/v1/device/hand-raise/status", terminal).status, 200);
}

}  // namespace
}  // namespace orvella::testing
