// The upper node's staff views over HTTP: children, synced sessions and executions, the
// jurisdiction tree with its staleness marks and reported subtrees, a session's submissions,
// each restricted to the user's jurisdiction inside the query.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The tests share the children made once in SetUpTestSuite and build on each other in the order
// written. The tree test needs V-NEVER before anything was pushed for it, the second test counts
// exactly three sessions, and the third uses the V-QUIET sessions pushed by the second and adds
// hundreds of rows.
class UpperViews : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    // V-PROV is registered without a name, so the name the tree shows for it can come only from
    // its summary. V-NEVER gets neither a sync time nor a summary.
    never_ = Add("V-NEVER", "从未校", "school", "", "active");
    quiet_ = Add("V-QUIET", "静默校", "school", "", "active");
    province_ = Add("V-PROV", "", "upper", "province", "active");
    city_ = Add("V-CITY", "某市", "upper", "city", "active");
    disabled_ = Add("V-OFF", "停用校", "school", "", "disabled");
    fresh_ = Add("V-FRESH", "近报校", "school", "", "active");
    // Seven hours is past the six-hour limit and no summary makes up for it, so V-QUIET is stale.
    Db().Exec(
        "UPDATE registered_schools SET last_sync_at = now() - interval '7 hours'"
        " WHERE id = $1",
        quiet_);
    // Ten hours alone would make V-PROV stale; the summary of five hours ago, added below, must
    // outweigh it.
    Db().Exec(
        "UPDATE registered_schools SET last_sync_at = now() - interval '10 hours'"
        " WHERE id = $1",
        province_);
    // A subtree nine levels deep: the ninth is dropped.
    json node = {{"code", "L9"}, {"name", "第九层"}};
    // Built from the inside out: L9 is wrapped in L8, that in L7, and so on until L1 is the
    // outermost node. L8 gets an empty kind, which the tree must show as a school.
    for (int level = 8; level >= 1; --level) {
      node = {{"code", "L" + std::to_string(level)},
              {"name", "第" + std::to_string(level) + "层"},
              {"kind", level < 8 ? "upper" : ""},
              {"submission_count", level},
              {"children", {node}}};
    }
    Summary(province_, {{"node_name", "某省"}, {"node_level", "province"}, {"subtree", {node}}},
            "5 hours");
    // The subtree is a string where a list belongs. The summary's time still counts: V-CITY has no
    // sync time, and only this hour-old summary keeps it from being stale.
    Summary(city_, {{"node_name", "x"}, {"subtree", "not a list"}}, "1 hour");
    // Just inside six hours, and just past them.
    Summary(fresh_, json::object(), "6 hours", "-5 seconds");
  }

 protected:
  // The token is "tok-" plus the code, and PushSession rebuilds it the same way, so it works only
  // for children added here. The sync time is not set, which is what makes a child count as never
  // having reported.
  static int64_t Add(const std::string& code, const std::string& name, const std::string& kind,
                     const std::string& level, const std::string& status) {
    return Db()
        .QueryRow(
            "INSERT INTO registered_schools (school_code, name, api_key_hash, node_kind,"
            " node_level, status) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
            code, name, crypto::Sha256Hex("tok-" + code), kind, level, status)[0]
        .as<int64_t>();
  }
  static void Summary(int64_t child, const json& payload, const std::string& age,
                      const std::string& plus = "0 seconds") {
    // The row is dated now minus age minus plus, so a negative plus makes it younger: 6 hours with
    // -5 seconds is 21,595 seconds old, five short of the limit. The count of 9 goes into the
    // column, not the payload, so a test can tell which one the view reads.
    Db().Exec(
        "INSERT INTO synced_node_summaries (child_id, node_kind, submission_count,"
        " payload_json, synced_at) VALUES ($1, 'x', 9, $2::json, now() - $3::interval"
        " - $4::interval)",
        child, payload.dump(), age, plus);
  }
  static void PushSession(const std::string& code, int64_t external_id) {
    // The payload carries no submissions, which is why the submissions view of such a session is
    // an empty list.
    HttpResult r = Post(
        "/api/v1/sync/push",
        {{"event_id", code + std::to_string(external_id)},
         {"event_type", "session.finished"},
         {"payload", {{"external_session_id", external_id}, {"ended_at", "2026-03-01T08:00:00Z"}}}},
        {{"Authorization", "Bearer tok-" + code}, {"X-School-Code", code}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  static httpclient::Headers ScopedViewer(const std::string& name,
                                          const std::vector<int64_t>& children) {
    // The scope lives in rows of user_jurisdiction_scopes. A viewer without any such row sees all
    // children, as open_viewer does below, so an empty list here would give an unrestricted user,
    // not one who sees nothing.
    httpclient::Headers as = SeedStaff(name, "viewer");
    const int64_t id =
        Db().QueryRow("SELECT id FROM users WHERE username = $1", name)[0].as<int64_t>();
    for (int64_t c : children) {
      Db().Exec("INSERT INTO user_jurisdiction_scopes (user_id, child_id) VALUES ($1, $2)", id, c);
    }
    return as;
  }
  // Searches the top level only and returns a pointer into items, which must outlive it. The
  // result is null when the code is absent.
  static const json* Find(const json& items, const std::string& code) {
    for (const json& n : items) {
      if (n["code"] == code) return &n;
    }
    return nullptr;
  }

  static inline int64_t never_ = 0, quiet_ = 0, province_ = 0, city_ = 0, disabled_ = 0, fresh_ = 0;
};

TEST_F(UpperViews, TheLocalTreeMarksStaleChildrenAndShowsReportedSubtrees) {
  HttpResult r = Get("/api/v1/upper/jurisdiction-tree");
  ASSERT_EQ(r.status, 200) << r.body;
  const json tree = r.Json();
  EXPECT_EQ(tree["structure_source"], "local_fallback");
  // A copy kept for the whole test, because the references taken through Find point into it.
  const json items = tree["items"];
  std::vector<std::string> codes;
  for (const json& n : items) codes.push_back(n["code"]);
  // Uppers by level first, then the schools by name; the disabled child is left out.
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[0], "V-PROV");
  EXPECT_EQ(codes[1], "V-CITY");
  EXPECT_EQ(Find(items, "V-OFF"), nullptr);

  // With no report there is no time to measure from, so the age is left out entirely and not sent
  // as 0.
  const json& never = *Find(items, "V-NEVER");
  EXPECT_EQ(never["is_stale"], true);
  EXPECT_EQ(never["stale_reason"], "从未上报");
  EXPECT_FALSE(never.contains("stale_age_sec"));
  EXPECT_EQ(never["source"], "local");
  const json& quiet = *Find(items, "V-QUIET");
  EXPECT_EQ(quiet["stale_reason"], "超过6小时未更新");
  // Seven hours are 25,200 seconds. The upper bound allows one minute for the time between the
  // setup and this request.
  EXPECT_GE(quiet["stale_age_sec"].get<int64_t>(), 25200);
  EXPECT_LT(quiet["stale_age_sec"].get<int64_t>(), 25260);
  EXPECT_EQ(Find(items, "V-FRESH")->at("is_stale"), false);

  // The summary's time wins over an older sync; the name comes from the summary.
  const json& prov = *Find(items, "V-PROV");
  EXPECT_EQ(prov["is_stale"], false);
  EXPECT_EQ(prov["name"], "某省");
  EXPECT_EQ(prov["has_summary"], true);
  // The 9 comes from the summary's column; the outermost node of the payload says 1.
  EXPECT_EQ(prov["submission_count"], 9);
  int depth = 0;
  const json* n = &prov;
  // Follows the first child down until a node has no "children" key. Reported nodes have no
  // registered row here, hence id 0 and the source "snapshot". The walk ends at L8 after eight
  // steps, so the dropped L9 leaves no empty list behind.
  while (n->contains("children")) {
    n = &(*n)["children"][0];
    ++depth;
    EXPECT_EQ((*n)["id"], 0);
    EXPECT_EQ((*n)["source"], "snapshot");
    EXPECT_EQ((*n)["has_summary"], true);
    EXPECT_EQ((*n)["is_stale"], false);
    EXPECT_EQ((*n)["status"], "active");
  }
  EXPECT_EQ(depth, 8);
  EXPECT_EQ((*n)["code"], "L8");
  EXPECT_EQ((*n)["node_kind"], "school");
  // A summary whose subtree does not read costs the child its subtree only.
  const json& city = *Find(items, "V-CITY");
  EXPECT_FALSE(city.contains("children"));
  EXPECT_EQ(city["name"], "某市");
  // These are V-NEVER and V-QUIET. The disabled child is not counted.
  EXPECT_EQ(tree["stale_count"], 2);
}

TEST_F(UpperViews, ListsKeepToTheUsersJurisdiction) {
  PushSession("V-NEVER", 1);
  PushSession("V-QUIET", 2);
  PushSession("V-QUIET", 3);
  const httpclient::Headers scoped = ScopedViewer("scoped_viewer", {quiet_, province_});
  const httpclient::Headers open = SeedStaff("open_viewer", "viewer");

  auto codes = [](const HttpResult& r, const char* key) {
    std::vector<std::string> out;
    const json items = r.Json()["items"];
    for (const json& s : items) out.push_back(s[key]);
    return out;
  };
  EXPECT_EQ(codes(Get("/api/v1/upper/schools", scoped), "school_code"),
            (std::vector<std::string>{"V-QUIET", "V-PROV"}));
  // Six, one more than the tree shows: this list includes the disabled child.
  EXPECT_EQ(codes(Get("/api/v1/upper/schools", open), "school_code").size(), 6u);
  EXPECT_EQ(codes(Get("/api/v1/upper/sessions", scoped), "school_code"),
            (std::vector<std::string>{"V-QUIET", "V-QUIET"}));
  EXPECT_EQ(codes(Get("/api/v1/upper/sessions", open), "school_code").size(), 3u);
  // An id that is not a positive number is treated as no filter. The viewer gets both sessions in
  // scope and no error.
  for (const char* bad : {"abc", "0", "-3"}) {
    EXPECT_EQ(
        codes(Get(std::string("/api/v1/upper/sessions?school_id=") + bad, scoped), "school_code")
            .size(),
        2u)
        << bad;
  }
  EXPECT_EQ(codes(Get("/api/v1/upper/sessions?school_id=" + std::to_string(quiet_), scoped),
                  "school_code")
                .size(),
            2u);
  // The pushes synced the child; it goes quiet again.
  Db().Exec(
      "UPDATE registered_schools SET last_sync_at = now() - interval '7 hours'"
      " WHERE id = $1",
      quiet_);
  // Of the two children in scope only V-QUIET is stale, since V-PROV still has its summary. The
  // time had to be set back first because a push renews it.
  const json tree = Get("/api/v1/upper/jurisdiction-tree", scoped).Json();
  EXPECT_EQ(tree["items"].size(), 2u);
  EXPECT_EQ(tree["stale_count"], 1);

  struct Refusal {
    std::string path;
    httpclient::Headers as;
    int status;
    std::string error;
  };
  const std::string never = std::to_string(never_);
  // An unknown child and a disabled one give the same 403, even to the admin. The teacher is
  // refused for lack of permission, without any child being named. A session id that does not read
  // gives the same 404 as one that does not exist.
  const std::vector<Refusal> refusals = {
      {"/api/v1/upper/sessions?school_id=" + never, scoped, 403, "child out of jurisdiction scope"},
      {"/api/v1/upper/exam-executions?school_id=" + never, scoped, 403,
       "child out of jurisdiction scope"},
      {"/api/v1/upper/sessions?school_id=" + std::to_string(disabled_), admin_, 403,
       "child out of jurisdiction scope"},
      {"/api/v1/upper/sessions?school_id=999999", admin_, 403, "child out of jurisdiction scope"},
      {"/api/v1/upper/sessions", teacher_, 403, "permission denied"},
      {"/api/v1/upper/jurisdiction-tree", teacher_, 403, "permission denied"},
      {"/api/v1/upper/sessions/xyz/submissions", admin_, 404, "not found"},
      {"/api/v1/upper/sessions/999999/recordings", admin_, 404, "not found"},
  };
  for (const Refusal& r : refusals) {
    HttpResult res = Get(r.path, r.as);
    EXPECT_EQ(res.status, r.status) << r.path;
    EXPECT_EQ(Err(res), r.error) << r.path;
  }
  // Looked up by child, which is unambiguous here because V-NEVER has a single session until the
  // next test adds 600.
  const int64_t outside =
      Db().QueryRow("SELECT id FROM synced_sessions WHERE school_id = $1", never_)[0].as<int64_t>();
  HttpResult res =
      Get("/api/v1/upper/sessions/" + std::to_string(outside) + "/submissions", scoped);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(Err(res), "child out of jurisdiction scope");
  res = Get("/api/v1/upper/sessions/" + std::to_string(outside) + "/submissions", open);
  EXPECT_EQ(res.body, R"({"items":[]})");
}

TEST_F(UpperViews, TheListCapCountsOnlyAdmittedRows) {
  // A child outside the viewer's scope with more sessions and executions than a list holds,
  // all newer than the viewer's own: the admitted rows still fill the list.
  Db().Exec(
      "INSERT INTO synced_sessions (school_id, external_session_id, ended_at,"
      " origin_school_code) SELECT $1, 100000 + k, now(), 'V-NEVER'"
      " FROM generate_series(1, 600) k",
      never_);
  Db().Exec(
      "INSERT INTO synced_exam_executions (school_id, external_exam_task_id, snapshot_at)"
      " SELECT $1, k, now() FROM generate_series(1, 600) k",
      never_);
  // The oldest execution by far. If the cap of 500 were applied before the scope, the 600 newer
  // rows of V-NEVER would fill it and this one would be missing.
  Db().Exec(
      "INSERT INTO synced_exam_executions (school_id, external_exam_task_id, snapshot_at)"
      " VALUES ($1, 7, now() - interval '30 days')",
      quiet_);
  const httpclient::Headers scoped = ScopedViewer("capped_viewer", {quiet_});
  const json sessions = Get("/api/v1/upper/sessions", scoped).Json()["items"];
  // Without this check the loop below would pass on an empty list and prove nothing.
  EXPECT_FALSE(sessions.empty());
  for (const json& s : sessions) EXPECT_EQ(s["school_code"], "V-QUIET");
  const json executions = Get("/api/v1/upper/exam-executions", scoped).Json()["items"];
  // V-NEVER also has a task numbered 7, so the size of 1 is what shows that its rows stayed out.
  ASSERT_EQ(executions.size(), 1u);
  EXPECT_EQ(executions[0]["external_exam_task_id"], 7);
  // Unscoped, the cap holds.
  EXPECT_EQ(Get("/api/v1/upper/sessions", admin_).Json()["items"].size(), 500u);
  // 601 executions exist by now, 600 of V-NEVER and one of V-QUIET, and the list stops at 500.
  EXPECT_EQ(Get("/api/v1/upper/exam-executions", admin_).Json()["items"].size(), 500u);
}

}  // namespace
}  // namespace orvella::testing
