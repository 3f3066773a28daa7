// Three nodes over HTTP: a school under a middle node under a top node. What the top node
// publishes to the middle node goes on to the school by the cascade (past a child whose
// publication fails), the school's session is relayed to the top, and the top node's summaries
// nest the school under the middle node.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class SyncThreeNodes : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    top_ = new UpperNode("J-TOP");
    middle_ = new UpperNode("J-MID", SyncYaml(top_->srv.BaseURL()));
    HttpResult r = LinkAndRegister(middle_->srv, middle_->admin, top_->srv.BaseURL(), "J-TOP");
    ASSERT_EQ(r.status, 200) << r.body;
    middle_code_ = r.Json()["school_code"];
    // The middle node relays its children's sessions.
    ASSERT_EQ(middle_->Send("PUT", "/api/v1/sync/config", {{"upload_mode", "full"}}).status, 200);
    // A child of the middle node registered before the school, to which nothing can be
    // published in the test below.
    middle_->srv.Db().Pool().Exec(
        "INSERT INTO registered_schools (school_code, name, api_key_hash)"
        " VALUES ('BROKEN', '故障校', 'digest')");
    StartServer({.extra_yaml = SyncYaml(middle_->srv.BaseURL())});
    r = LinkAndRegister(Srv(), admin_, middle_->srv.BaseURL(), "J-MID");
    ASSERT_EQ(r.status, 200) << r.body;
    school_code_ = r.Json()["school_code"];
  }
  static void TearDownTestSuite() {
    StopServer();
    delete middle_;
    delete top_;
    middle_ = nullptr;
    top_ = nullptr;
  }

 protected:
  static pg::Pool& Top() { return top_->srv.Db().Pool(); }
  static pg::Pool& Middle() { return middle_->srv.Db().Pool(); }
  static int64_t ChildID(pg::Pool& db, const std::string& code) {
    return db.QueryRow("SELECT id FROM registered_schools WHERE school_code = $1", code)[0]
        .as<int64_t>();
  }
  // The audit rows of a kind on the middle node, by child code: status and publication.
  static json MiddleAudit(const std::string& kind) {
    HttpResult r = middle_->Get("/api/v1/sync/downlink-audit?kind=" + kind);
    json out = json::object();
    const json items = r.Json()["items"];
    for (const json& a : items) {
      json row = json::object();
      row["status"] = a["status"];
      row["publication_id"] = a["publication_id"];
      row["last_error"] = a["last_error"];
      out[a["child_code"].get<std::string>()] = row;
    }
    if (!out.contains("BROKEN") || !out.contains(school_code_)) {
      ADD_FAILURE() << kind << " audit rows missing: " << r.body;
    }
    return out;
  }

  static inline UpperNode* top_ = nullptr;
  static inline UpperNode* middle_ = nullptr;
  static inline std::string middle_code_;
  static inline std::string school_code_;
};

TEST_F(SyncThreeNodes, TheMiddleNodeCascadesTemplatesAndExamTasksPastAFailingChild) {
  // The top node publishes a template and an exam task of it to the middle node.
  HttpResult e =
      top_->Post("/api/v1/experiments",
                 {{"name", "电路连接"}, {"subject", "physics"}, {"grade_level", "junior"}});
  ASSERT_EQ(e.status, 201) << e.body;
  const int64_t top_exp = e.Json()["id"];
  const int64_t top_task = SeedExamTask(Top(), "draft");
  Top().Exec("UPDATE exam_tasks SET name = '市统考', experiment_id = $2 WHERE id = $1", top_task,
             top_exp);
  const int64_t group = SeedExamGroup(Top(), top_task, "第一组", std::nullopt, 1);
  SeedExamCandidate(Top(), top_task, group, {.student_no = "5001", .name = "甲"});
  const int64_t middle_id = ChildID(Top(), middle_code_);
  ASSERT_EQ(top_->Post("/api/v1/upper/templates/publish",
                       {{"experiment_id", top_exp}, {"school_ids", {middle_id}}})
                .status,
            201);
  ASSERT_EQ(top_->Post("/api/v1/upper/exam-tasks/" + std::to_string(top_task) + "/publish",
                       {{"school_ids", {middle_id}}})
                .status,
            201);

  // The middle node pulls both; the cascade passes over the child it cannot publish to.
  const int64_t broken = ChildID(Middle(), "BROKEN");
  {
    FailingWrites t(Middle(), "template_publications", "INSERT",
                    "NEW.school_id = " + std::to_string(broken));
    FailingWrites x(Middle(), "exam_task_publications", "INSERT",
                    "NEW.school_id = " + std::to_string(broken));
    HttpResult r = middle_->Post("/api/v1/sync/pull-templates", json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json(), json({{"imported", 1}}));
    r = middle_->Post("/api/v1/sync/pull-exam-tasks", json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json(), json({{"imported", 1}, {"failed", 0}}));
  }
  for (const char* kind : {"template", "exam_task"}) {
    json audit = MiddleAudit(kind);
    EXPECT_EQ(audit["BROKEN"]["status"], "failed") << kind;
    EXPECT_EQ(audit["BROKEN"]["publication_id"], 0) << kind;
    EXPECT_NE(audit["BROKEN"]["last_error"], "") << kind;
    EXPECT_EQ(audit[school_code_]["status"], "pending") << kind;
  }
  // The top node's own publications were acknowledged.
  EXPECT_EQ(Top()
                .QueryRow("SELECT COUNT(*) FROM exam_task_publications WHERE status = 'pending'")[0]
                .as<int64_t>(),
            0);

  // The school pulls them from the middle node.
  HttpResult r = Post("/api/v1/sync/pull-templates", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"imported", 1}}));
  r = Post("/api/v1/sync/pull-exam-tasks", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"imported", 1}, {"failed", 0}}));
  for (const char* kind : {"template", "exam_task"}) {
    EXPECT_EQ(MiddleAudit(kind)[school_code_]["status"], "delivered") << kind;
  }
  const int64_t middle_exp =
      Middle()
          .QueryRow("SELECT id FROM experiments WHERE upper_template_id = $1", top_exp)[0]
          .as<int64_t>();
  const int64_t middle_task =
      Middle()
          .QueryRow("SELECT id FROM exam_tasks WHERE upper_exam_task_id = $1", top_task)[0]
          .as<int64_t>();
  pg::Row local = Db().QueryRow(
      "SELECT t.name, e.upper_template_id, e.name,"
      " (SELECT COUNT(*) FROM exam_candidates c WHERE c.exam_task_id = t.id)"
      " FROM exam_tasks t JOIN experiments e ON e.id = t.experiment_id"
      " WHERE t.upper_exam_task_id = $1",
      middle_task);
  EXPECT_EQ(local[0].as<std::string>(), "市统考");
  EXPECT_EQ(local[1].as<int64_t>(), middle_exp);
  EXPECT_EQ(local[2].as<std::string>(), "电路连接");
  EXPECT_EQ(local[3].as<int64_t>(), 1);
}

TEST_F(SyncThreeNodes, SessionsAreRelayedAndTheTopsSummariesNestTheSchool) {
  // A finished lesson of the school, pushed on demand, reaches the top through the middle.
  const int64_t session = MakeClassroom({.name = "接力课", .status = "finished"}).session;
  HttpResult r = Post("/api/v1/sync/sessions/" + std::to_string(session) + "/push", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t middle_id = ChildID(Top(), middle_code_);
  ASSERT_TRUE(Await([&] {
    return !Top()
                .Query(
                    "SELECT 1 FROM synced_sessions WHERE school_id = $1"
                    " AND external_session_id = $2 AND origin_school_code = $3",
                    middle_id, session, school_code_)
                .empty();
  }));

  // The school's summary makes the middle node refresh its own at the top.
  r = Post("/api/v1/sync/push-ops-summary", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["summary"]["node_code"], school_code_);
  json nested;
  ASSERT_TRUE(Await([&] {
    const json items = top_->Get("/api/v1/sync/node-summaries").Json()["items"];
    for (const json& item : items) {
      if (item["child_code"] != middle_code_ || !item.contains("payload_json")) continue;
      for (const json& n : item["payload_json"].value("subtree", json::array())) {
        if (n["code"] == school_code_ && item["synced_session_count"] >= 1) {
          nested = item;
          return true;
        }
      }
    }
    return false;
  }));
  EXPECT_EQ(nested["node_kind"], "upper");
  EXPECT_EQ(nested["child_school_count"], 2);  // the school and the one made above
}

}  // namespace
}  // namespace orvella::testing
