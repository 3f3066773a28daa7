// The event intake of an upper node over HTTP: children push finished sessions with their
// submissions, operations summaries, device figures, exam analytics and exam progress; each
// envelope is kept once per child and event id, every copy rewrites the same rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Suite setup runs once, so the tests share one server and the same three children. They stay
// apart by using their own event ids and external session ids (501 to 503, 601, 701, 900). A new
// test needs unused ones: a repeated event id keeps the old envelope, and a repeated session id
// under the same child rewrites the earlier rows.
class UpperIntake : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    // Two schools and one child of kind "upper". INT-A does most of the pushing, INT-B only sends
    // unknown types, and INT-D plays the child that relays sessions from below it.
    school_ = AddChild("INT-A", "甲校", "tok-int-a", "school");
    other_ = AddChild("INT-B", "乙校", "tok-int-b", "school");
    district_ = AddChild("INT-D", "某区", "tok-int-d", "upper");
  }

 protected:
  // Registers a child directly in the database and returns its generated id. Only the SHA-256 hex
  // of the token is stored, so the plain token given here must be the one later passed to As.
  static int64_t AddChild(const std::string& code, const std::string& name,
                          const std::string& token, const std::string& kind) {
    return Db()
        .QueryRow(
            "INSERT INTO registered_schools (school_code, name, api_key_hash, node_kind)"
            " VALUES ($1, $2, $3, $4) RETURNING id",
            code, name, crypto::Sha256Hex(token), kind)[0]
        .as<int64_t>();
  }
  // Builds the two headers without checking them against the registered children, which lets the
  // refusal cases combine a real code with a wrong token or the reverse.
  static httpclient::Headers As(const std::string& code, const std::string& token) {
    return {{"Authorization", "Bearer " + token}, {"X-School-Code", code}};
  }
  static HttpResult PushAs(const std::string& code, const std::string& token, const json& env) {
    return Post("/api/v1/sync/push", env, As(code, token));
  }
  // Wraps a payload in a complete envelope whose school_code agrees with the header. The caller
  // picks the event id: a new one makes a new envelope, a used one tests a repeat.
  static HttpResult PushA(const std::string& type, const std::string& event_id,
                          const json& payload) {
    return PushAs("INT-A", "tok-int-a",
                  {{"protocol_version", "1.0"},
                   {"school_code", "INT-A"},
                   {"event_id", event_id},
                   {"event_type", type},
                   {"sent_at", "2026-03-01T08:00:00Z"},
                   {"payload", payload}});
  }
  // Builds a session whose nested ids follow from its own, so a repeated call names the same
  // records. For 501, the second submission gets id 50102, file id 501002, seat "10" and score 82.
  // Submission ids of neighbouring sessions stay distinct only up to 99 submissions.
  static json Session(int64_t external_id, const std::string& title, int submissions) {
    // Starting from an explicit array makes a session with zero submissions carry an empty list; a
    // default json value would be sent as null.
    json subs = json::array();
    for (int i = 1; i <= submissions; ++i) {
      // Seats start at 9 on purpose: the first two are "9" and "10", whose order as text is the
      // reverse of their order as numbers. The extra braces around the file make a list holding
      // one object.
      subs.push_back({{"external_id", external_id * 100 + i},
                      {"device_id", "dev-" + std::to_string(i)},
                      {"seat_no", std::to_string(i + 8)},
                      {"status", "submitted"},
                      {"submitted_at", "2026-03-01T08:40:00Z"},
                      {"score", 80 + i},
                      {"rubric_scores", {{"操作", i}}},
                      {"files",
                       {{{"external_file_id", external_id * 1000 + i},
                         {"file_role", "photo"},
                         {"md5", "abc"},
                         {"size_bytes", 10},
                         {"content_type", "image/jpeg"},
                         {"bucket", "uploads"},
                         {"object_key", "sessions/x/photo.jpg"}}}}});
    }
    return {{"external_session_id", external_id},
            {"session_type", "lesson"},
            {"title", title},
            {"experiment_name", "单摆"},
            {"lab_name", "物理一室"},
            {"grade", "八年级"},
            {"class_name", "1班"},
            {"subject", "physics"},
            {"teacher_name", "王老师"},
            {"status", "finished"},
            {"duration_minutes", 45},
            {"total_seats", 40},
            {"submitted", submissions},
            {"started_at", "2026-03-01T08:00:00Z"},
            {"ended_at", "2026-03-01T08:45:00Z"},
            {"submissions", subs}};
  }
  // Expects a query that yields one row with an integer first. COUNT(*) does so even when nothing
  // matches, so absence can be asserted as 0.
  static int64_t Count(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }

  // Row ids filled in by the suite setup. They are static because that setup runs before any test
  // object exists.
  static inline int64_t school_ = 0, other_ = 0, district_ = 0;
};

TEST_F(UpperIntake, RefusesBadCredentialsEnvelopesAndAnotherChildsCode) {
  struct Case {
    httpclient::Headers as;
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "{}", 401, "missing sync auth headers"},
      {As("INT-A", "wrong"), "{}", 401, "invalid school key"},
      {As("NOPE", "tok-int-a"), "{}", 401, "invalid school key"},
      {As("INT-A", "tok-int-a"), "not json", 400, "invalid json"},
      {As("INT-A", "tok-int-a"), "[1]", 400, "invalid json"},
      {As("INT-A", "tok-int-a"), R"({"event_id":5})", 400, "invalid json"},
      {As("INT-A", "tok-int-a"), R"({"event_id":"e","event_type":"x\u0000"})", 400, "invalid json"},
      {As("INT-A", "tok-int-a"),
       R"({"school_code":"INT-B","event_id":"mismatch-1","event_type":"device.stats"})", 400,
       "school_code mismatch"},
      {As("INT-A", "tok-int-a"),
       R"({"school_code":"int-a","event_id":"mismatch-2","event_type":"device.stats"})", 400,
       "school_code mismatch"},
  };
  for (const Case& c : cases) {
    // Sent raw because some bodies are not JSON at all, which the json-taking Post helper could
    // not express.
    HttpResult r = SendRaw("POST", "/api/v1/sync/push", c.body, "application/json", c.as);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(Err(r), c.error) << c.body;
  }
  // Both mismatch ids match the pattern, so 0 proves that a refused envelope leaves no trace,
  // unlike a payload that does not fit, whose envelope is kept.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_inbound_events WHERE event_id LIKE 'mismatch-%'"), 0);
}

TEST_F(UpperIntake, SessionsAreKeptOncePerEventAndReplacedByEveryCopy) {
  HttpResult r = PushA("session.finished", "ev-session-1", Session(501, "第一版", 3));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"accepted","event_id":"ev-session-1"})");
  // The same event again with other content: one envelope (the first), the rows rewritten.
  r = PushA("session.finished", "ev-session-1", Session(501, "第二版", 2));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_inbound_events WHERE event_id = 'ev-session-1'"), 1);
  EXPECT_NE(Db().QueryRow("SELECT payload_json::text FROM sync_inbound_events"
                          " WHERE event_id = 'ev-session-1'")[0]
                .as<std::string>()
                .find("第一版"),
            std::string::npos);
  // Fetched as a result set so that the row count itself can be checked: a second row for session
  // 501 would mean the repeat was inserted instead of replacing the first.
  pg::Result s = Db().Query(
      "SELECT id, title, origin_school_code, origin_school_name, submitted FROM synced_sessions"
      " WHERE school_id = $1 AND external_session_id = 501",
      school_);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][1].as<std::string>(), "第二版");
  EXPECT_EQ(s[0][2].as<std::string>(), "INT-A");
  EXPECT_EQ(s[0][3].as<std::string>(), "甲校");
  const int64_t id = s[0][0].as<int64_t>();
  // The first copy had three submissions and the second two, so 2 means the list was replaced.
  // Merging by external id would have left 50103 behind and given 3.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM synced_submissions WHERE synced_session_id = " +
                  std::to_string(id)),
            2);
  // One file per submission, so the file of the dropped third submission must be gone as well.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM synced_submission_files f JOIN synced_submissions s"
                  " ON s.id = f.synced_submission_id WHERE s.synced_session_id = " +
                  std::to_string(id)),
            2);
  // A push without submissions leaves the stored ones; the view lists them in seat order as
  // text, with their files.
  json bare = Session(501, "第三版", 0);
  // The helper writes an empty list for zero submissions. Removing the key makes the list absent,
  // which is the case that must leave stored rows alone.
  bare.erase("submissions");
  ASSERT_EQ(PushA("session.finished", "ev-session-2", bare).status, 200);
  r = Get("/api/v1/upper/sessions/" + std::to_string(id) + "/submissions");
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  // Text order puts "10" before "9", so items[1] is the first submission built, with rubric score
  // 1.
  EXPECT_EQ(items[0]["seat_no"], "10");
  EXPECT_EQ(items[1]["seat_no"], "9");
  EXPECT_EQ(items[1]["rubric_scores"], json({{"操作", 1}}));
  EXPECT_EQ(items[1]["files"][0]["file_role"], "photo");
  // The push carried only the description of the file, not its content, so it is listed as not
  // synced and has no play_url.
  EXPECT_EQ(items[1]["files"][0]["file_synced"], false);
  EXPECT_FALSE(items[1]["files"][0].contains("play_url"));

  // Blank origins name the child; a relayed session keeps its origin (a school of the subtree
  // the district's summary reports) and is a session of its own.
  ASSERT_EQ(PushAs("INT-D", "tok-int-d",
                   {{"event_id", "ev-relay-tree"},
                    {"event_type", "node.ops.summary"},
                    {"payload",
                     {{"node_code", "INT-D"},
                      {"node_kind", "upper"},
                      {"subtree", {{{"code", "SCH-BELOW"}}}}}}})
                .status,
            200);
  // Uses external id 501 again, which INT-A already has. The rows stay separate because a session
  // is identified by the pushing child together with its external id.
  json relayed = Session(501, "区转发", 1);
  relayed["origin_school_code"] = "SCH-BELOW";
  relayed["origin_school_name"] = "下级校";
  ASSERT_EQ(
      PushAs("INT-D", "tok-int-d",
             {{"event_id", "ev-relay"}, {"event_type", "session.finished"}, {"payload", relayed}})
          .status,
      200);
  json blank = Session(502, "空来源", 0);
  // Spaces rather than an empty string, so the value has to be trimmed before it counts as blank.
  blank["origin_school_code"] = "   ";
  ASSERT_EQ(PushA("session.finished", "ev-blank", blank).status, 200);
  EXPECT_EQ(Db().QueryRow("SELECT origin_school_code FROM synced_sessions WHERE school_id = $1"
                          " AND external_session_id = 502",
                          school_)[0]
                .as<std::string>(),
            "INT-A");
  // Selects by child alone, which works while the district has a single session; another relayed
  // session would need the external id in this query.
  EXPECT_EQ(Db().QueryRow("SELECT origin_school_code FROM synced_sessions WHERE school_id = $1",
                          district_)[0]
                .as<std::string>(),
            "SCH-BELOW");
  // An envelope without a school code is accepted and kept with the child's code.
  ASSERT_EQ(PushAs("INT-A", "tok-int-a",
                   {{"event_id", "ev-nocode"},
                    {"event_type", "session.finished"},
                    {"payload", Session(503, "无码", 0)}})
                .status,
            200);
  // The pushed envelope had no school_code, so a match shows the server added it. The leading
  // quote keeps origin_school_code from matching. The text has no space after the colon, so the
  // column must return compact JSON; jsonb output would put a space there.
  EXPECT_NE(Db().QueryRow("SELECT payload_json::text FROM sync_inbound_events"
                          " WHERE event_id = 'ev-nocode'")[0]
                .as<std::string>()
                .find(R"("school_code":"INT-A")"),
            std::string::npos);
}

TEST_F(UpperIntake, ConcurrentRepushesOfOneSessionLeaveOneCompleteList) {
  // Creates the session first, so the threads below compete over replacing an existing row, not
  // over inserting it.
  ASSERT_EQ(PushA("session.finished", "ev-race-0", Session(601, "并发", 1)).status, 200);
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> threads;
    // Both lists share submissions 60101 to 60130, and only the longer one has 60131 to 60140.
    // Each push has its own event id, such as ev-race-2-40, so the pushes meet on the session rows
    // and not on one envelope.
    for (int n : {30, 40}) {
      // Captures by value, since n changes with the next loop step while the thread may still be
      // running.
      threads.emplace_back([n, round] {
        HttpResult r =
            PushA("session.finished", "ev-race-" + std::to_string(round) + "-" + std::to_string(n),
                  Session(601, "并发", n));
        EXPECT_EQ(r.status, 200) << r.body;
      });
    }
    // All threads must be joined before counting, and before the vector goes out of scope, because
    // destroying a joinable std::thread ends the process.
    for (auto& t : threads) t.join();
    const int64_t subs = Count(
        "SELECT COUNT(*) FROM synced_submissions s JOIN synced_sessions ss"
        " ON ss.id = s.synced_session_id WHERE ss.school_id = " +
        std::to_string(school_) + " AND ss.external_session_id = 601");
    // Either push may finish last, so both sizes are right. Any other number would mean rows of
    // the two lists were mixed or lost.
    EXPECT_TRUE(subs == 30 || subs == 40) << subs;
  }
}

TEST_F(UpperIntake, ReportsSummariesAndFiguresAreStoredByType) {
  // Device figures: the time of receipt, whatever the payload says.
  ASSERT_EQ(PushA("device.stats", "ev-dev",
                  {{"lab_terminals_active", 3},
                   {"lab_terminals_total", 5},
                   {"byod_active", 1},
                   {"byod_total", 2},
                   {"reported_at", "2020-01-01T00:00:00Z"}})
                .status,
            200);
  // The payload claims a time in 2020, so a stats_reported_at within the last minute can only be
  // the time of receipt. The comparison runs in SQL and so uses the database clock.
  pg::Row dev = Db().QueryRow(
      "SELECT stats_lab_terminals_active, stats_lab_terminals_total, stats_byod_active,"
      " stats_byod_total, stats_reported_at > now() - interval '1 minute',"
      " last_sync_at > now() - interval '1 minute' FROM registered_schools WHERE id = $1",
      school_);
  EXPECT_EQ(dev[0].as<int>(), 3);
  EXPECT_EQ(dev[1].as<int>(), 5);
  EXPECT_EQ(dev[2].as<int>(), 1);
  EXPECT_EQ(dev[3].as<int>(), 2);
  EXPECT_TRUE(dev[4].as<bool>());
  EXPECT_TRUE(dev[5].as<bool>());

  // Analytics: one row per child task, the second report wins (the upper task published to the
  // child).
  Db().Exec("INSERT INTO exam_task_publications (exam_task_id, school_id) VALUES (9, $1)", school_);
  // The two reports have different event ids but the same external task 77, with examined counts
  // 10 and then 20. One row holding 20 shows that the task, not the event, decides which row is
  // rewritten.
  for (int i : {1, 2}) {
    ASSERT_EQ(PushA("exam.analytics.report", "ev-an-" + std::to_string(i),
                    {{"external_exam_task_id", 77},
                     {"upper_exam_task_id", 9},
                     {"task_name", "期末实验"},
                     {"semester_name", "2025秋"},
                     {"report", {{"scope", "exam_task"}, {"examined_count", i * 10}}}})
                  .status,
              200);
  }
  pg::Result an = Db().Query(
      "SELECT report_json::text, upper_exam_task_id FROM synced_exam_analytics"
      " WHERE school_id = $1 AND external_exam_task_id = 77",
      school_);
  ASSERT_EQ(an.size(), 1u);
  EXPECT_EQ(json::parse(an[0][0].as<std::string>())["examined_count"], 20);

  // Progress: a newer snapshot replaces, an older one changes nothing (and is accepted).
  auto progress = [](const std::string& at, int submitted) {
    return json{{"external_exam_task_id", 77},
                {"task_name", "期末实验"},
                {"task_status", "active"},
                {"submitted_count", submitted},
                {"submit_rate", 0.5},
                {"reported_at", at},
                {"slots", {{{"slot_id", 1}, {"slot_no", 1}, {"seat_count", 30}}}}};
  };
  ASSERT_EQ(PushA("exam.execution.progress", "ev-pr-1", progress("2026-03-01T09:00:00Z", 5)).status,
            200);
  // An hour older than the stored snapshot: it is answered with 200 so the child sees success, but
  // its count of 1 must not appear.
  ASSERT_EQ(PushA("exam.execution.progress", "ev-pr-2", progress("2026-03-01T08:00:00Z", 1)).status,
            200);
  // Has the same time as the first snapshot, so the final count of 7 fixes the edge case: an equal
  // time replaces, only an earlier one is ignored.
  ASSERT_EQ(PushA("exam.execution.progress", "ev-pr-3", progress("2026-03-01T09:00:00Z", 7)).status,
            200);
  json ex = Get("/api/v1/upper/exam-executions?school_id=" + std::to_string(school_)).Json();
  ASSERT_EQ(ex["items"].size(), 1u);
  EXPECT_EQ(ex["items"][0]["submitted_count"], 7);
  EXPECT_EQ(ex["items"][0]["snapshot_at"], "2026-03-01T09:00:00Z");
  EXPECT_EQ(ex["items"][0]["school_code"], "INT-A");

  // Summaries: one row per child, with the whole payload.
  ASSERT_EQ(PushAs("INT-D", "tok-int-d",
                   {{"event_id", "ev-sum"},
                    {"event_type", "node.ops.summary"},
                    {"payload",
                     {{"node_code", "INT-D"},
                      {"node_kind", "upper"},
                      {"node_name", "某区"},
                      {"child_school_count", 2},
                      {"generated_at", "2026-03-01T10:00:00Z"},
                      {"subtree", {{{"code", "S1"}, {"name", "下级一"}}}}}}})
                .status,
            200);
  pg::Row sum = Db().QueryRow(
      "SELECT child_school_count, payload_json::text FROM synced_node_summaries"
      " WHERE child_id = $1",
      district_);
  // The subtree lists a single node while the payload says 2, so the stored count comes from the
  // field and is not worked out from the subtree.
  EXPECT_EQ(sum[0].as<int>(), 2);
  EXPECT_EQ(json::parse(sum[1].as<std::string>())["subtree"][0]["code"], "S1");
}

TEST_F(UpperIntake, PayloadsThatDoNotFitAndUnknownTypes) {
  struct Case {
    std::string type;
    json payload;
    std::string error;
  };
  // Numbers sent as strings, a fraction for an id and an array in place of a record are all
  // refused without conversion. The empty array is spelled json::array() because plain {} would
  // become null, which is accepted.
  const std::vector<Case> cases = {
      {"session.finished", {{"title", 5}}, "invalid session payload"},
      {"session.finished", {{"submissions", {{{"files", "x"}}}}}, "invalid session payload"},
      {"node.ops.summary", json::array(), "invalid node ops summary"},
      // A summary is read whole: its learning figures and every node of its subtree.
      {"node.ops.summary", {{"learning_student_count", "120"}}, "invalid node ops summary"},
      {"node.ops.summary",
       {{"subtree", {{{"code", "S-1"}, {"children", {"x"}}}}}},
       "invalid node ops summary"},
      {"device.stats", {{"byod_total", "2"}}, "invalid device stats payload"},
      {"exam.analytics.report", {{"external_exam_task_id", 1.5}}, "invalid exam analytics payload"},
      {"exam.execution.progress", json::array({1}), "invalid exam execution payload"},
      {"exam.execution.progress", {{"reported_at", "yesterday"}}, "invalid exam execution payload"},
      {"exam.execution.progress",
       {{"slots", {{{"slot_no", "1"}}}}},
       "invalid exam execution payload"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh id for each case, so the count of 1 below belongs to that case's envelope alone.
    const std::string ev = "ev-unfit-" + std::to_string(++n);
    HttpResult r = PushA(c.type, ev, c.payload);
    EXPECT_EQ(r.status, 400) << c.payload.dump();
    EXPECT_EQ(Err(r), c.error) << c.payload.dump();
    // The envelope stays kept.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_inbound_events WHERE event_id = '" + ev + "'"), 1);
  }
  // A null payload reads as a record of zero values.
  EXPECT_EQ(PushA("device.stats", "ev-null", nullptr).status, 200);

  // Unknown types (letter case counts) are kept and change nothing else; the child is synced.
  Db().Exec("UPDATE registered_schools SET last_sync_at = NULL WHERE id = $1", other_);
  // Earlier tests leave sessions behind, so the total is compared with this starting value instead
  // of 0.
  const int64_t sessions = Count("SELECT COUNT(*) FROM synced_sessions");
  // The payload is a well-formed session, so if "Session.Finished" were matched without regard to
  // case, session 900 would be stored and the total would grow.
  for (const char* type : {"Session.Finished", "gov.unknown"}) {
    HttpResult r = PushAs("INT-B", "tok-int-b",
                          {{"event_id", std::string("ev-unknown-") + type},
                           {"event_type", type},
                           {"payload", Session(900, "x", 1)}});
    EXPECT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM synced_sessions"), sessions);
  // last_sync_at was set to NULL before the pushes, so any value now comes from them. One check
  // covers both types together.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM registered_schools WHERE id = " + std::to_string(other_) +
                  " AND last_sync_at IS NOT NULL"),
            1);
}

TEST_F(UpperIntake, BodiesUpTo16MiBWhateverTheirType) {
  // A whole session of 6 MiB passes (above the usual 4 MiB of JSON bodies), as text/plain too.
  json big = Session(701, std::string(6 << 20, 'x'), 0);
  json env = {{"event_id", "ev-big"}, {"event_type", "session.finished"}, {"payload", big}};
  HttpResult r =
      SendRaw("POST", "/api/v1/sync/push", env.dump(), "text/plain", As("INT-A", "tok-int-a"));
  // Prints only the start of the body, to keep a failure message short.
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
  // The title alone is 16777217 bytes, one over 16 MiB, so the whole body exceeds the limit
  // however small the rest of the envelope is.
  env["payload"]["title"] = std::string((16 << 20) + 1, 'y');
  r = SendRaw("POST", "/api/v1/sync/push", env.dump(), "application/json",
              As("INT-A", "tok-int-a"));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(Err(r), "request body too large");
}

}  // namespace
}  // namespace orvella::testing
