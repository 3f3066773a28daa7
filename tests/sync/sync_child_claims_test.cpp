// What a child may claim when it pushes, over three real nodes: a school under a middle node
// under a top node, each registered with its upper node's join code. A child's pushes name
// itself or a node of its own subtree as their origin; its analytics merge only into a task
// published to it; and a node-facing row checks the caller from the headers before it takes a
// byte of the body.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/seal.h"
#include "platform/pg/pg.h"
#include "tests/harness/raw_http.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// A node's credentials at its upper node: its code there and its sync token.
struct Credentials {
  std::string code;
  std::string token;
};

Credentials CredentialsOf(TestServer& node) {
  pg::Pool& db = node.Db().Pool();
  auto setting = [&db](const char* key) {
    return db.QueryRow("SELECT value FROM system_config WHERE key = $1", std::string(key))[0]
        .as<std::string>();
  };
  return {.code = setting("sync_school_code"),
          .token = crypto::OpenWithSecret(node.JwtSecret(), setting("sync_cloud_token"))};
}

class SyncChildClaims : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    top_ = new UpperNode("J-CLAIM-TOP");
    middle_ = new UpperNode("J-CLAIM-MID", SyncYaml(top_->srv.BaseURL()));
    HttpResult r =
        LinkAndRegister(middle_->srv, middle_->admin, top_->srv.BaseURL(), "J-CLAIM-TOP");
    ASSERT_EQ(r.status, 200) << r.body;
    // Another child of the top node, beside the middle one.
    top_->srv.Db().Pool().Exec(
        "INSERT INTO registered_schools (school_code, name, api_key_hash)"
        " VALUES ('TOP-SIBLING', '旁校', 'digest')");
    StartServer({.extra_yaml = SyncYaml(middle_->srv.BaseURL())});
    r = LinkAndRegister(Srv(), admin_, middle_->srv.BaseURL(), "J-CLAIM-MID");
    ASSERT_EQ(r.status, 200) << r.body;
    school_ = CredentialsOf(Srv());
    middle_as_child_ = CredentialsOf(middle_->srv);
  }
  static void TearDownTestSuite() {
    StopServer();
    delete middle_;
    delete top_;
    middle_ = nullptr;
    top_ = nullptr;
  }

 protected:
  static HttpResult PushAs(UpperNode& to, const Credentials& as, const std::string& event_id,
                           const std::string& type, const json& payload) {
    return to.srv.Do("POST", "/api/v1/sync/push",
                     json{{"protocol_version", "1.0"},
                          {"school_code", as.code},
                          {"event_id", event_id},
                          {"event_type", type},
                          {"payload", payload}}
                         .dump(),
                     {{"Authorization", "Bearer " + as.token},
                      {"X-School-Code", as.code},
                      {"Content-Type", "application/json"}});
  }
  static json Session(int64_t external_id, const std::string& origin) {
    return {{"external_session_id", external_id},
            {"session_type", "lesson"},
            {"title", "来源"},
            {"status", "finished"},
            {"origin_school_code", origin},
            {"origin_school_name", "某校"}};
  }
  static int64_t Count(pg::Pool& db, const std::string& sql, const std::string& arg) {
    return db.QueryRow(sql, arg)[0].as<int64_t>();
  }

  static inline UpperNode* top_ = nullptr;
  static inline UpperNode* middle_ = nullptr;
  static inline Credentials school_;
  static inline Credentials middle_as_child_;
};

TEST_F(SyncChildClaims, AChildsSessionsComeFromItselfOrItsOwnSubtree) {
  pg::Pool& middle = middle_->srv.Db().Pool();
  pg::Pool& top = top_->srv.Db().Pool();
  // The middle node's summary at the top names the school below it.
  ASSERT_TRUE(Await([&] {
    return Count(top,
                 "SELECT COUNT(*) FROM synced_node_summaries WHERE payload_json::text LIKE"
                 " '%\"code\":\"' || $1 || '\"%'",
                 school_.code) > 0;
  }));

  struct Case {
    UpperNode* to;
    const Credentials* as;
    std::string origin;
    int status;
  };
  const std::vector<Case> cases = {
      // A school names only itself: not its upper node's other child, not its upper node, not
      // a code nobody knows.
      {middle_, &school_, school_.code, 200},
      {middle_, &school_, "TOP-SIBLING", 400},
      {middle_, &school_, middle_as_child_.code, 400},
      {middle_, &school_, "GHOST-SCHOOL", 400},
      // An upper node also a school of its own subtree, never another child of its upper node.
      {top_, &middle_as_child_, school_.code, 200},
      {top_, &middle_as_child_, middle_as_child_.code, 200},
      {top_, &middle_as_child_, "TOP-SIBLING", 400},
      {top_, &middle_as_child_, "GHOST-SCHOOL", 400},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    const std::string trace = c.as->code + " as " + c.origin;
    HttpResult r = PushAs(*c.to, *c.as, "claim-" + std::to_string(n), "session.finished",
                          Session(7000 + n, c.origin));
    EXPECT_EQ(r.status, c.status) << trace << " " << r.body;
    pg::Pool& db = c.to == middle_ ? middle : top;
    EXPECT_EQ(db.QueryRow("SELECT COUNT(*) FROM synced_sessions WHERE external_session_id = $1",
                          int64_t{7000 + n})[0]
                  .as<int64_t>(),
              c.status == 200 ? 1 : 0)
        << trace;
    if (c.status == 400) {
      EXPECT_EQ(Err(r), "school_code mismatch") << trace;
    }
  }
}

TEST_F(SyncChildClaims, ASessionTheMiddleNodeKeepsReachesTheTopAsRead) {
  pg::Pool& middle = middle_->srv.Db().Pool();
  pg::Pool& top = top_->srv.Db().Pool();
  // The top takes the school as an origin of the middle node once the middle's summary names it.
  ASSERT_TRUE(Await([&] {
    return Count(top,
                 "SELECT COUNT(*) FROM synced_node_summaries WHERE payload_json::text LIKE"
                 " '%\"code\":\"' || $1 || '\"%'",
                 school_.code) > 0;
  }));
  // The middle node relays its children's sessions.
  middle.Exec(
      "INSERT INTO system_config (key, value) VALUES ('sync_upload_mode', 'full')"
      " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
  // The school names no origin (the middle fills in the school); one of its submissions is null,
  // a submission of zero values.
  json session = Session(8101, "");
  session["total_seats"] = 2;
  session["started_at"] = "2026-03-01T08:00:00.5Z";
  session["submissions"] = json::array({{{"external_id", 11},
                                         {"seat_no", "01"},
                                         {"status", "submitted"},
                                         {"score", 0},
                                         {"rubric_scores", {{"a", 1}}},
                                         {"files", json::array({{{"external_file_id", 5},
                                                                 {"file_role", "video_main"},
                                                                 {"media_width", 1280},
                                                                 {"size_bytes", 9}}})}},
                                        nullptr});
  HttpResult r = PushAs(*middle_, school_, "relay-1", "session.finished", session);
  ASSERT_EQ(r.status, 200) << r.body;

  // A session's facts, its submissions and their files, as one node stored them.
  const std::string facts =
      "SELECT s.session_type || '|' || s.title || '|' || s.total_seats || '|' ||"
      " COALESCE(to_char(s.started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), '-') ||"
      " '|' || s.origin_school_code || '|' || s.origin_school_name || '|' || COALESCE(("
      " SELECT string_agg(b.external_submission_id || ':' || b.seat_no || ':' || b.status || ':'"
      "  || COALESCE(b.score::text, '-') || ':' || COALESCE(b.rubric_scores::text, '-') || ':' ||"
      "  COALESCE((SELECT string_agg(f.external_file_id || '/' || f.file_role || '/' ||"
      "   COALESCE(f.media_width::text, '-') || '/' || f.size_bytes, ',')"
      "   FROM synced_submission_files f WHERE f.synced_submission_id = b.id), ''),"
      "  ';' ORDER BY b.external_submission_id)"
      " FROM synced_submissions b WHERE b.synced_session_id = s.id), '')"
      " FROM synced_sessions s WHERE s.external_session_id = 8101 AND s.origin_school_code = $1";
  ASSERT_EQ(Count(middle,
                  "SELECT COUNT(*) FROM synced_sessions WHERE external_session_id = 8101"
                  " AND origin_school_code = $1",
                  school_.code),
            1);
  const std::string kept = middle.QueryRow(facts, school_.code)[0].as<std::string>();
  EXPECT_NE(kept.find("0:::-:-:;11:01:submitted:0:"), std::string::npos) << kept;
  EXPECT_NE(kept.find("5/video_main/1280/9"), std::string::npos) << kept;
  // The top stores the session, then its submissions: the whole is awaited.
  std::string relayed;
  EXPECT_TRUE(Await([&] {
    const pg::Result rows = top.Query(facts, school_.code);
    relayed = rows.empty() ? "" : rows[0][0].as<std::string>();
    return relayed == kept;
  })) << "the relayed session never reached the top node as the middle read it: "
      << relayed;
  middle.Exec("DELETE FROM system_config WHERE key = 'sync_upload_mode'");
}

TEST_F(SyncChildClaims, AnalyticsMergeOnlyIntoATaskPublishedToTheChild) {
  pg::Pool& middle = middle_->srv.Db().Pool();
  const int64_t child =
      middle.QueryRow("SELECT id FROM registered_schools WHERE school_code = $1", school_.code)[0]
          .as<int64_t>();
  const json payload = {{"external_exam_task_id", 31},
                        {"upper_exam_task_id", 4242},
                        {"task_name", "区统考"},
                        {"semester_name", ""},
                        {"report", {{"scope", "exam_task"}, {"examined_count", 5000}}}};
  HttpResult r = PushAs(*middle_, school_, "analytics-1", "exam.analytics.report", payload);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "invalid exam analytics payload");
  EXPECT_EQ(middle_->Get("/api/v1/upper/exam-tasks/4242/analytics").status, 404);

  // Once the task is published to the school, its report counts there.
  middle.Exec("INSERT INTO exam_task_publications (exam_task_id, school_id) VALUES (4242, $1)",
              child);
  r = PushAs(*middle_, school_, "analytics-2", "exam.analytics.report", payload);
  ASSERT_EQ(r.status, 200) << r.body;
  r = middle_->Get("/api/v1/upper/exam-tasks/4242/analytics");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["examined_count"], 5000);
  // A report of the school's own task names no upper task and is kept as it is.
  json own = payload;
  own.erase("upper_exam_task_id");
  own["external_exam_task_id"] = 32;
  EXPECT_EQ(PushAs(*middle_, school_, "analytics-3", "exam.analytics.report", own).status, 200);
}

TEST_F(SyncChildClaims, ANodeFacingRowAnswersBeforeTheBodyOfAStrangerArrives) {
  // 16 MiB announced, none sent: the answer comes without the body.
  struct Case {
    std::string path;
    std::string credentials;
    std::string error;
  };
  const std::string wrong = "Authorization: Bearer " + std::string(64, '0') +
                            "\r\nX-School-Code: " + school_.code + "\r\n";
  const std::vector<Case> cases = {
      {"/api/v1/sync/push", "", "missing sync auth headers"},
      {"/api/v1/sync/push", wrong, "invalid school key"},
      {"/api/v1/sync/templates/ack", "", "missing sync auth headers"},
      {"/api/v1/sync/exam-tasks/ack", wrong, "invalid school key"},
  };
  for (const Case& c : cases) {
    const std::string head =
        "POST " + c.path + " HTTP/1.1\r\nHost: t\r\n" + c.credentials +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string((16 << 20) - 1) +
        "\r\n\r\n";
    // The reply is awaited, not timed: without it the server would wait for the body until its
    // own read limit.
    const std::string answer =
        AnswerWithoutBody(middle_->srv.Port(), head, std::chrono::seconds(60));
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << c.path << "\n" << answer;
    EXPECT_NE(answer.find(json({{"error", c.error}}).dump()), std::string::npos) << c.path << "\n"
                                                                                 << answer;
  }
  // The child itself is read as before.
  EXPECT_EQ(PushAs(*middle_, school_, "after-stranger", "device.stats", json::object()).status,
            200);
}

}  // namespace
}  // namespace orvella::testing
