// Failures of the database and of the object store are the route's failure, never a refusal of
// the client: a statement made to fail answers the route's 500 text where these routes used to
// answer 4xx with the database's words (or a refusal that blamed the client), and an object store
// that cannot be reached answers 503 "storage unavailable".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "platform/zip/writer.h"
#include "tests/harness/relay.h"
#include "tests/harness/suites.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// One statement kind of a table fails while the holder lives: writes through a trigger that
// raises, reads by the table being renamed away.
class BrokenTable {
 public:
  // kWrites leaves reads of the table working, so a route can look rows up and then fail on its
  // insert or update. kReads takes the name itself away, so every statement that names the table
  // fails, writes included.
  enum class Kind { kWrites, kReads };
  BrokenTable(pg::Pool& db, std::string table, Kind kind)
      : db_(db), table_(std::move(table)), kind_(kind) {
    if (kind_ == Kind::kWrites) {
      // The function comes before the trigger that names it. OR REPLACE lets the next holder run
      // this again, since the destructor drops only the trigger and the function stays in the
      // database.
      db_.Exec(
          "CREATE OR REPLACE FUNCTION error_model_test_fail() RETURNS trigger LANGUAGE plpgsql "
          "AS $$ BEGIN RAISE EXCEPTION 'statement made to fail'; END $$");
      // A statement-level trigger fires even when the statement matches no row, so an UPDATE that
      // would change nothing fails as well. The trigger name is fixed, so one table can have only
      // one kWrites holder at a time.
      db_.Exec("CREATE TRIGGER error_model_test_fail BEFORE INSERT OR UPDATE OR DELETE ON " +
               table_ + " FOR EACH STATEMENT EXECUTE FUNCTION error_model_test_fail()");
    } else {
      // The table name is joined into the SQL because an identifier cannot be bound as a
      // parameter. It has to be a plain name that still reads as one with "_gone" added.
      db_.Exec("ALTER TABLE " + table_ + " RENAME TO " + table_ + "_gone");
    }
  }
  // Undoes exactly what the constructor did for the same kind, so the table is whole again when
  // the scope closes, also when the call inside it throws.
  ~BrokenTable() {
    if (kind_ == Kind::kWrites) {
      db_.Exec("DROP TRIGGER error_model_test_fail ON " + table_);
    } else {
      db_.Exec("ALTER TABLE " + table_ + "_gone RENAME TO " + table_);
    }
  }
  // A copy would undo the breakage twice, and the second DROP TRIGGER or RENAME would fail because
  // there is nothing left to undo.
  BrokenTable(const BrokenTable&) = delete;
  BrokenTable& operator=(const BrokenTable&) = delete;

 private:
  // Held by reference and used again in the destructor, so the pool must outlive the holder.
  pg::Pool& db_;
  std::string table_;
  Kind kind_;
};

class StoreFailureReplies : public ServerSuite {};

TEST_F(StoreFailureReplies, AFailedStatementIsTheRoutesFailure) {
  using Kind = BrokenTable::Kind;
  // The rows the calls need are made while every table is still whole. Each later request is then
  // valid in itself, and only the broken table can make it fail.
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

  // Each call is stored as a function and runs later, while its table is broken. The lambdas
  // capture the IDs above by reference, which holds because those locals live until the test ends.
  const struct {
    const char* name;
    const char* table;
    Kind kind;
    std::function<HttpResult()> call;
    std::string reply;  // the route's 500 text
    int before;         // what the route answered for this failure before
  } cases[] = {
      {"login", "users", Kind::kReads,
       [] { return Srv().Do("POST", "/api/v1/auth/login",
                            json{{"username", "suite_admin"}, {"password", "x"}}.dump(), {}); },
       "record login", 401},
      {"seat create", "seats", Kind::kWrites,
       [&] { return Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "02"}}); },
       "create seat failed, device_sn may duplicate", 400},
      {"seat update", "seats", Kind::kWrites,
       [&] { return Put(ItemPath("seats", seat), {{"seat_no", "01"}, {"device_sn", "SN-9"}}); },
       "update seat failed, device_sn may duplicate", 400},
      {"seat layout", "labs", Kind::kWrites,
       [&] {
         return Put(ItemPath("labs", lab, "/seat-layout"),
                    {{"rows", 2}, {"cols", 2}, {"seats", {{{"seat_id", seat}, {"row", 0}, {"col", 1}}}}});
       },
       "save layout failed", 400},
      {"stream health", "labs", Kind::kReads,
       [&] { return Get(ItemPath("labs", lab, "/stream-health")); }, "list seats failed", 404},
      {"question tag", "question_tags", Kind::kWrites,
       [] { return Post("/api/v1/question-tags", {{"name", "光学"}, {"subject", "physics"}},
                        teacher_); },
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
    // Declared outside the block so that the reply survives it. The block ends before the checks,
    // which mends the table before the next case starts.
    HttpResult got;
    {
      BrokenTable broken(Db(), c.table, c.kind);
      got = c.call();
    }
    EXPECT_NE(got.status, c.before);
    EXPECT_EQ(got.status, 500) << got.body;
    // The whole body is compared, so any database wording added beside the route's text would fail
    // here.
    EXPECT_EQ(got.body, (json{{"error", c.reply}}.dump()));
  }

  // Mended, the same calls go through.
  EXPECT_EQ(Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "02"}}).status, 201);
  EXPECT_EQ(Post(ItemPath("question-banks", bank, "/enable"), json::object(), teacher_).status,
            200);
}

// Packs name and content pairs into an in-memory zip. The writer's output is appended piece by
// piece, and Close precedes the return because a zip ends with a directory of all its entries.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  zip::StreamWriter w([&](std::string_view d) { out.append(d); });
  for (const auto& [name, data] : entries) w.Add(name, data);
  w.Close();
  return out;
}

// Wraps the content as the one part, "file", of a multipart body. Each delimiter is the declared
// boundary with two dashes in front, the last one also has two behind, and the line break before
// it belongs to the delimiter, not to the file.
std::string FormFile(const std::string& content) {
  return "--EMBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.zip\"\r\n"
         "Content-Type: application/zip\r\n\r\n" +
         content + "\r\n--EMBOUNDARY--\r\n";
}
// The boundary must stay the same text that FormFile writes.
constexpr char kFormType[] = "multipart/form-data; boundary=EMBOUNDARY";

// A server whose object store goes away after the start.
class StorageDownReplies : public ServerSuite {
 protected:
  static void SetUpTestSuite() { relay_ = StartBehindObjectStoreRelay([] { StartServer(); }); }
  static void TearDownTestSuite() {
    // The test may already have deleted the relay and set it to null; deleting null does nothing,
    // so both paths end here correctly.
    delete relay_;
    relay_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  static inline FreezingRelay* relay_ = nullptr;
};

TEST_F(StorageDownReplies, ObjectsAndBundlesAnswer503) {
  // The key after "bundle:" is the name of the zip entry, files/001.png, so each import has a
  // picture to upload and must reach the store.
  const json picture = {{"bucket", "videos"},
                        {"object_key", "bundle:files/001.png"},
                        {"content_type", "image/png"}};
  const std::string bank_zip = ZipOf(
      {{"files/001.png", "PNG"},
       {"question_bank.json",
        json{{"format_version", 2},
             {"bank", {{"name", "down"}}},
             {"items", {{{"question_type", "single_choice"},
                         {"title", "t"},
                         {"body_json", {{"content_images", {picture}}}}}}}}
            .dump()}});
  const std::string experiment_zip = ZipOf(
      {{"files/001.png", "PNG"},
       {"experiment.json",
        json{{"format_version", 2},
             {"experiment", {{"name", "down"}, {"media_json", {{"info_image", picture}}}}}}
            .dump()}});

  // The store stops listening: every call is refused.
  delete relay_;
  // Set to null so that TearDownTestSuite does not delete it a second time. The relay is not
  // started again, so a test added to this suite would find the store gone if it ran after this
  // one.
  relay_ = nullptr;
  const std::string kDown = R"({"error":"storage unavailable"})";
  HttpResult r = Get("/api/v1/media/object?bucket=videos&key=sessions/1/a.bin");
  EXPECT_EQ(r.status, 503) << r.body;  // was 404 "object not found"
  EXPECT_EQ(r.body, kDown);
  r = SendRaw("POST", "/api/v1/question-banks/import.zip", FormFile(bank_zip), kFormType,
              teacher_);
  EXPECT_EQ(r.status, 503) << r.body;  // was 400 "upload files/001.png: <the client's words>"
  EXPECT_EQ(r.body, kDown);
  r = SendRaw("POST", "/api/v1/experiments/import.zip", FormFile(experiment_zip), kFormType,
              teacher_);
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.body, kDown);
}

}  // namespace
}  // namespace orvella::testing
