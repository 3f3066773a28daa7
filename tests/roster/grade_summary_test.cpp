// The grade summary page and its CSV export over HTTP: paging, teaching scope, figures and the
// file with every matching row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/csv/csv.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Class KA holds student A (750 lesson submissions, one a minute, scores 1..750 on some); class KB
// holds student B with three special submissions newer than all of A's. Work that never shows:
// an exam submission and an uploading one. The suite's teacher is assigned class KA; a second
// teacher has none.
class GradeSummaryAPI : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    idle_ = SeedStaff("13800000002", "teacher");
    viewer_ = SeedStaff("viewer1", "viewer");

    pg::Pool& p = Srv().Db().Pool();
    auto id = [&](const std::string& sql, auto... args) {
      return p.QueryRow(sql, args...)[0].template as<int64_t>();
    };
    int64_t college = id("INSERT INTO colleges (name) VALUES ('理学院') RETURNING id");
    int64_t major =
        id("INSERT INTO majors (college_id, name) VALUES ($1, '物理') RETURNING id", college);
    ka_ = id("INSERT INTO org_classes (major_id, name) VALUES ($1, 'KA') RETURNING id", major);
    kb_ = id("INSERT INTO org_classes (major_id, name) VALUES ($1, 'KB') RETURNING id", major);
    int64_t ia =
        id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('A', 'A') "
           "RETURNING id");
    int64_t ib =
        id("INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ('B', 'B') "
           "RETURNING id");
    p.Exec(
        "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id) "
        "VALUES ($1, 'A-001', '甲', $2), ($3, 'XB-77', 'Bob', $4)",
        ka_, ia, kb_, ib);
    p.Exec(
        "INSERT INTO teacher_org_assignments (user_id, college_id, major_id, org_class_id) "
        "VALUES ($1, $2, $3, $4)",
        teacher_id_, college, major, ka_);

    int64_t exp = SeedExperiment(Store(), {.name = "单摆", .status = "draft"});
    // Sessions held days ago in a room that is not there: rows only SQL writes.
    int64_t lesson =
        id("INSERT INTO sessions (session_type, experiment_id, lab_id, started_at, ended_at) "
           "VALUES ('lesson', $1, 1, now() - interval '2 days', now() - interval '1 day') "
           "RETURNING id",
           exp);
    int64_t exam =
        id("INSERT INTO sessions (session_type, experiment_id, lab_id) VALUES ('exam', $1, 1) "
           "RETURNING id",
           exp);
    p.Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, student_identity_id, "
        "score, submitted_at) SELECT $1, 'a' || g, '01', 'submitted', $2, "
        "CASE WHEN g % 2 = 0 THEN g END, now() - g * interval '1 minute' "
        "FROM generate_series(1, 750) g",
        lesson, ia);
    p.Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, student_identity_id, "
        "score, final_score, review_comment, submitted_at) VALUES "
        "($1, 'b1', '02', 'reviewed', $2, 5, 7, 'good, tidy', now() - interval '10 seconds'), "
        "($1, 'b2', '02', 'submitted', $2, NULL, NULL, '=cmd|'' /C calc''!A0', "
        "now() - interval '20 seconds'), "
        "($1, 'b3', '02', 'submitted', $2, 60, NULL, ' lead', now() - interval '30 seconds'), "
        "($1, 'b4', '02', 'uploading', $2, 99, NULL, '', now()), "
        "($3, 'b5', '02', 'submitted', $2, 99, NULL, '', now())",
        lesson, ib, exam);
  }
  static HttpResult Summary(const std::string& query, const httpclient::Headers& auth = admin_) {
    return Get("/api/v1/org/grade-summary" + query, auth);
  }
  static std::vector<csv::Row> Export(const std::string& query,
                                      const httpclient::Headers& auth = admin_) {
    HttpResult r = Get("/api/v1/org/grade-summary/export.csv" + query, auth);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.headers.Get("Content-Disposition"),
              R"(attachment; filename="org_grade_summary.csv")");
    EXPECT_EQ(r.body.find('\r'), std::string::npos);
    EXPECT_NE(r.body.rfind("college_name,", 0), std::string::npos) << "starts with the header";
    return csv::ReadAll(r.body);
  }

  static inline httpclient::Headers idle_, viewer_;
  static inline int64_t ka_ = 0, kb_ = 0;
};

TEST_F(GradeSummaryAPI, ExportHoldsEveryRowNewestFirst) {
  std::vector<csv::Row> rows = Export("?page=2&page_size=5&limit=3");  // paging keys ignored
  ASSERT_EQ(rows.size(), 754u);                                        // header + 753
  EXPECT_EQ(rows[0], (csv::Row{"college_name", "major_name", "org_class_name", "student_no",
                               "student_name", "experiment_name", "subject", "seat_no", "score",
                               "status", "reviewer_name", "review_comment", "started_at",
                               "ended_at", "submitted_at", "reviewed_at", "submission_id"}));
  const csv::Row& b1 = rows[1];
  EXPECT_EQ(std::vector<std::string>(b1.begin(), b1.begin() + 12),
            (std::vector<std::string>{"理学院", "物理", "KB", "XB-77", "Bob", "单摆", "physics",
                                      "02", "7", "reviewed", "", "good, tidy"}));
  EXPECT_EQ(rows[2][8], "");  // no score
  // Text that a spreadsheet would run is quoted in the file, and read back as it was.
  EXPECT_NE(Get("/api/v1/org/grade-summary/export.csv").body.find(",'=cmd|' /C calc'!A0,"),
            std::string::npos);
  EXPECT_EQ(rows[2][11], "=cmd|' /C calc'!A0");
  EXPECT_EQ(rows[3][11], " lead");  // leading blank survives the quoting
  EXPECT_EQ(b1[12].back(), 'Z');
  EXPECT_EQ(b1[15], "");  // not reviewed at a time
  // A's work follows, newest first: submission g was handed in g minutes ago.
  int64_t prev = 0;
  for (size_t i = 4; i < rows.size(); ++i) {
    int64_t sub = std::stoll(rows[i][16]);
    if (prev != 0) {
      ASSERT_EQ(sub, prev + 1) << i;
    }
    prev = sub;
  }

  EXPECT_EQ(Export("", teacher_).size(), 751u);
  EXPECT_EQ(Export("?q=xb", admin_).size(), 4u);
  EXPECT_EQ(Export("", idle_).size(), 1u);
}

TEST_F(GradeSummaryAPI, Paging) {
  std::vector<csv::Row> all = Export("");
  auto nth = [&](size_t i) { return std::stoll(all[i + 1][16]); };
  struct Case {
    std::string query;
    int64_t page, page_size;
    size_t items;
    size_t first;  // index into the full order
  };
  const std::vector<Case> cases = {
      {"", 1, 50, 50, 0},
      {"?page=3&page_size=50", 3, 50, 50, 100},
      {"?page_size=1000", 1, 200, 200, 0},
      {"?page=0&page_size=10", 1, 10, 10, 0},
      {"?page=abc&page_size=10", 1, 10, 10, 0},
      {"?page=2", 2, 20, 20, 20},
      {"?limit=1000", 1, 500, 500, 0},
      {"?limit=0", 1, 50, 50, 0},
      {"?limit=x", 1, 50, 50, 0},
      {"?limit=20&offset=45", 3, 20, 20, 45},
      {"?limit=500&offset=700", 2, 500, 53, 700},
      {"?offset=-5", 1, 50, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpResult r = Summary(c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    json j = r.Json();
    EXPECT_EQ(j["page"], c.page);
    EXPECT_EQ(j["page_size"], c.page_size);
    EXPECT_EQ(j["total"], 753);
    ASSERT_EQ(j["items"].size(), c.items);
    EXPECT_EQ(j["items"][0]["submission_id"], nth(c.first));
  }
}

TEST_F(GradeSummaryAPI, ReplyShapeScopeAndFigures) {
  HttpResult r = Summary("?org_class_id=" + std::to_string(kb_) + "&college_id=abc");
  ASSERT_EQ(r.status, 200) << r.body;
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "stats", "total", "page", "page_size"}));
  json j = r.Json();
  ASSERT_EQ(j["items"].size(), 3u);
  EXPECT_EQ(j["items"][0]["score"], 7);  // the final score over the score
  EXPECT_FALSE(j["items"][1].contains("score"));
  EXPECT_EQ(j["items"][0]["duration_seconds"], 86400);
  EXPECT_EQ(j["stats"], json({{"total_count", 3},
                              {"scored_count", 2},
                              {"avg_score", 33.5},
                              {"max_score", 60},
                              {"min_score", 7},
                              {"student_count", 1}}));

  // A teacher sees only the class assigned to them; search is by number, any case.
  j = Summary("", teacher_).Json();
  EXPECT_EQ(j["total"], 750);
  EXPECT_EQ(j["items"][0]["org_class_id"], ka_);
  EXPECT_EQ(Summary("?q=a-0", teacher_).Json()["total"], 750);
  EXPECT_EQ(Summary("?q=xb", teacher_).Json()["total"], 0);

  // Without any assignment: nothing, and figures of zero without extremes.
  r = Summary("", idle_);
  ASSERT_EQ(r.status, 200);
  j = r.Json();
  EXPECT_EQ(j["items"], json::array());
  EXPECT_EQ(j["total"], 0);
  EXPECT_EQ(
      j["stats"],
      json({{"total_count", 0}, {"scored_count", 0}, {"avg_score", 0}, {"student_count", 0}}));
  // An average over no scores is written 0, not 0.0.
  EXPECT_NE(
      r.body.find(R"("stats":{"total_count":0,"scored_count":0,"avg_score":0,"student_count":0})"),
      std::string::npos)
      << r.body;

  EXPECT_EQ(Summary("", viewer_).status, 403);
  EXPECT_EQ(Summary("", {}).status, 401);
}

}  // namespace
}  // namespace orvella::testing
