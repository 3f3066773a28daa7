// The learning dashboard over HTTP: semesters, dashboard and suggestions, analytics, the mastery
// overlay, the evidence spreadsheet and the student report page, in the teaching scope.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/roster/teacher_org.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Calls the learning endpoints over HTTP for a freshly seeded class of three students and a
// textbook of three sections, and checks figures, suggestion texts, the CSV and the HTML report.
// SetUp runs before each test and creates the one current semester that SetState writes to, so
// requests without a semester_id read those states. Tests that check figures call SeedStates first
// and derive their numbers from its four rows. Requests without a token argument see the class
// freely, while teacher_ has no class until one is assigned. A second, smaller suite runs the
// server in "upper" mode.
class LearningDashboardAPI : public ServerSuite {
 protected:
  void SetUp() override {
    // Leaves the semester created below as the only one; the tests expect exactly one entry in the
    // semester list and in the trend.
    Db().Exec("DELETE FROM school_semesters");
    rows_ = SeedLearningRows(Db(), 3);
    // The last argument makes it the current semester. Both dates are simply now, as no test here
    // reads them.
    semester_ =
        repository::CreateSchoolSemester(Store(), "2026 秋", std::chrono::system_clock::now(),
                                         std::chrono::system_clock::now(), true)
            .id;
  }
  std::string ClassPath(const std::string& rest) {
    return ItemPath("org/classes", rows_.klass, rest);
  }
  std::string ReportPath(int64_t student) {
    return ClassPath("/students/" + std::to_string(student) + "/learning-report.html");
  }
  // Already opens the query string, so further parameters are appended with "&".
  std::string Cls() { return "?org_class_id=" + std::to_string(rows_.klass); }
  // Student and section are zero-based positions in rows_, not database ids: SetState(0, 2, ...)
  // means the first student and the third section.
  void SetState(size_t student, size_t section, const std::string& status) {
    repository::UpsertStudentLearningState(Store(), {.org_class_id = rows_.klass,
                                                     .org_student_id = rows_.students[student],
                                                     .textbook_id = rows_.textbook,
                                                     .semester_id = semester_,
                                                     .node_type = "section",
                                                     .node_id = rows_.sections[section],
                                                     .status = status,
                                                     .source = "manual"});
  }
  // Student 1: remedial on 电功率, mastered 测量小灯泡的电功率; student 2 mastered on both;
  // nobody on 焦耳定律.
  void SeedStates() {
    // Mastered per section this gives 1 of 3 students, 2 of 3 and 0 of 3. The third student has no
    // row at all, which is what separates rates over all cells from rates over stored states.
    SetState(0, 0, "remedial");
    SetState(0, 1, "mastered");
    SetState(1, 0, "mastered");
    SetState(1, 1, "mastered");
  }
  LearningRows rows_;
  int64_t semester_ = 0;
};

// Walks the same paths twice, before and after the teacher is assigned to the class, so the
// assignment alone accounts for the change from 403 to 200.
TEST_F(LearningDashboardAPI, TeachingScopeGuardsEveryClassView) {
  // The report page is listed under both of its routes, org/classes and org/my/classes, since each
  // has to check the scope.
  const std::vector<std::string> paths = {
      "/api/v1/org/learning/dashboard" + Cls(),
      "/api/v1/org/learning/suggestions" + Cls(),
      "/api/v1/org/learning/analytics" + Cls(),
      ClassPath("/learning-mastery-overlay?textbook_id=" + std::to_string(rows_.textbook)),
      ClassPath("/learning-evidence/export.csv"),
      ReportPath(rows_.students[0]),
      ItemPath("org/my/classes", rows_.klass,
               "/students/" + std::to_string(rows_.students[0]) + "/learning-report.html"),
  };
  for (const std::string& p : paths) {
    HttpResult r = Get(p, teacher_);
    EXPECT_EQ(r.status, 403) << p;
    EXPECT_EQ(Err(r), "class not in teaching scope") << p;
  }
  // Without classes, the school-wide views are empty rather than refused.
  HttpResult r = Get("/api/v1/org/learning/dashboard", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Compared as text, so key order, zeros and empty arrays are all pinned. This reply has no
  // semester_name, unlike the dashboard of a class checked in the next test.
  EXPECT_EQ(r.body, "{\"semester_id\":" + std::to_string(semester_) +
                        ",\"student_count\":0,\"class_count\":0,\"node_cells\":0,"
                        "\"mastery_rate\":0,\"coverage_rate\":0,\"weak_nodes\":[],"
                        "\"students\":[],\"suggestions\":[]}");
  EXPECT_EQ(Get("/api/v1/org/learning/suggestions", teacher_).body, "{\"items\":[]}");
  r = Get("/api/v1/org/learning/analytics", teacher_);
  EXPECT_EQ(r.Json()["class_compare"], json::array());
  // The trend still lists the semester although the teacher has no class to compare.
  EXPECT_EQ(r.Json()["semester_trend"].size(), 1u);

  // The scope is looked up per request: the token refused above is accepted from here on without a
  // new login.
  repository::AddTeacherOrgAssignment(Store(), teacher_id_, 0, 0, rows_.klass, "class", "");
  for (const std::string& p : paths) EXPECT_EQ(Get(p, teacher_).status, 200) << p;
  r = Get("/api/v1/org/learning/dashboard", teacher_);  // the scope's classes
  EXPECT_EQ(r.Json()["student_count"], 3);
}

TEST_F(LearningDashboardAPI, DashboardAndSuggestionsOfAClass) {
  SeedStates();
  HttpResult r = Get("/api/v1/org/learning/dashboard" + Cls());
  ASSERT_EQ(r.status, 200) << r.body;
  const json d = r.Json();
  EXPECT_EQ(d["semester_id"], semester_);
  EXPECT_EQ(d["semester_name"], "2026 秋");
  EXPECT_EQ(d["student_count"], 3);
  EXPECT_EQ(d["class_count"], 1);
  // 3 students times 3 sections, whether or not a state is stored for the pair.
  EXPECT_EQ(d["node_cells"], 9);
  // Three mastered states over all 9 cells. Over the 4 stored states it would be 0.75, which is
  // the figure the analytics give.
  EXPECT_DOUBLE_EQ(d["mastery_rate"].get<double>(), 3.0 / 9.0);
  ASSERT_EQ(d["students"].size(), 3u);
  const json& first = d["students"][0];
  EXPECT_EQ(first["org_student_id"], rows_.students[0]);
  EXPECT_EQ(first["remedial"], 1);
  EXPECT_EQ(first["mastered"], 1);
  // A student's rates divide by the states that student has: 1 mastered of 2 stored is 0.5, not 1
  // of 3 sections, and both stored ones count as covered.
  EXPECT_DOUBLE_EQ(first["mastery_rate"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(first["coverage_rate"].get<double>(), 1.0);
  // The student without any state gets a rate of 0 rather than a division by zero.
  EXPECT_EQ(d["students"][2]["mastery_rate"], 0.0);

  const std::string tb = std::to_string(rows_.textbook);
  // Weak sections come lowest first: 焦耳定律 with 0 of 3 students, then 电功率 with 1 of 3, shown as
  // 33%. The section at 2 of 3 raises nothing. The closing warning counts the one student with a
  // remedial state and carries no node fields.
  const json want = json::parse(
      R"([{"level":"critical","title":"薄弱课次：焦耳定律",)"
      R"("detail":"第十八章 电功率 / 焦耳定律 掌握率仅 0%，建议安排补救课或分组辅导。",)"
      R"("action":"打开班级学情并一键布置关联实验","node_key":"section:)" +
      std::to_string(rows_.sections[2]) + R"(","org_class_id":)" + std::to_string(rows_.klass) +
      R"(,"textbook_id":)" + tb + R"(,"node_type":"section","node_id":)" +
      std::to_string(rows_.sections[2]) +
      R"(},{"level":"critical","title":"薄弱课次：电功率",)"
      R"("detail":"第十八章 电功率 / 电功率 掌握率仅 33%，建议安排补救课或分组辅导。",)"
      R"("action":"打开班级学情并一键布置关联实验","node_key":"section:)" +
      std::to_string(rows_.sections[0]) + R"(","org_class_id":)" + std::to_string(rows_.klass) +
      R"(,"textbook_id":)" + tb + R"(,"node_type":"section","node_id":)" +
      std::to_string(rows_.sections[0]) +
      R"(},{"level":"warn","title":"1 名学生存在需补救节点","detail":"建议导出名单并安排分层练习。",)"
      R"("action":"导出 CSV 或打开班级学情","org_class_id":)" +
      std::to_string(rows_.klass) + R"(,"textbook_id":)" + tb + "}]");
  EXPECT_EQ(d["suggestions"], want);
  r = Get("/api/v1/org/learning/suggestions" + Cls());
  ASSERT_EQ(r.status, 200) << r.body;
  // The separate endpoint must give the same suggestions as the dashboard, only wrapped in
  // "items".
  EXPECT_EQ(r.Json(), (json{{"items", want}}));

  // Another semester has no rows: the info suggestion only.
  const int64_t other =
      repository::CreateSchoolSemester(Store(), "2027 春", std::chrono::system_clock::now(),
                                       std::chrono::system_clock::now(), false)
          .id;
  // The class still has its three students but no states in this semester, so the states seeded
  // for the current one must not show through.
  r = Get("/api/v1/org/learning/suggestions" + Cls() + "&semester_id=" + std::to_string(other));
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 3u);  // every node at 0 with students: critical
  EXPECT_EQ(items[0]["level"], "critical");

  // The bad semester is refused for the school-wide views too, with no class given.
  for (const std::string p : {"dashboard", "suggestions", "analytics"}) {
    r = Get("/api/v1/org/learning/" + p + "?semester_id=abc");
    EXPECT_EQ(r.status, 400) << p;
    EXPECT_EQ(Err(r), "invalid semester_id") << p;
  }
}

TEST_F(LearningDashboardAPI, SemestersAnalyticsAndOverlay) {
  SeedStates();
  HttpResult r = Get("/api/v1/org/learning/semesters");
  ASSERT_EQ(r.status, 200) << r.body;
  // The additional brace pair makes "items" an array holding one object; with one pair less it
  // would be the object itself.
  EXPECT_EQ(r.Json(),
            (json{{"items", {{{"id", semester_}, {"name", "2026 秋"}, {"is_current", true}}}}}));

  r = Get("/api/v1/org/learning/analytics");
  ASSERT_EQ(r.status, 200) << r.body;
  const json analytics = r.Json();
  // The school-wide list may hold other classes, so the seeded one is picked by its id. The row
  // stays null if it is missing, which the assertion below catches.
  json row;
  for (const json& c : analytics["class_compare"]) {
    if (c["org_class_id"] == rows_.klass) row = c;
  }
  ASSERT_FALSE(row.is_null()) << r.body;
  EXPECT_EQ(row["student_count"], 3);
  EXPECT_EQ(row["remedial"], 1);
  // Here the divisor is the stored states: 3 mastered of 4, all 4 of them covered. The same rows
  // give 3/9 on the dashboard.
  EXPECT_DOUBLE_EQ(row["mastery_rate"].get<double>(), 0.75);
  EXPECT_DOUBLE_EQ(row["coverage_rate"].get<double>(), 1.0);
  EXPECT_EQ(analytics["semester_trend"][0]["state_count"], 4);

  const std::string overlay = ClassPath("/learning-mastery-overlay");
  // Both parameters are wrong here, and the textbook is the one reported: it is checked before the
  // semester.
  r = Get(overlay + "?semester_id=x");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "textbook_id required");
  r = Get(overlay + "?textbook_id=" + std::to_string(rows_.textbook));
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  // The section nobody has a state on is listed as well.
  ASSERT_EQ(items.size(), 3u);
  // Divides by the class's 3 students, including the one without a state. Coverage equals mastery
  // because both stored states are mastered. The json comparison of doubles is exact, without a
  // tolerance.
  EXPECT_EQ(items[1], (json{{"node_type", "section"},
                            {"node_id", rows_.sections[1]},
                            {"mastery_rate", 2.0 / 3.0},
                            {"coverage_rate", 2.0 / 3.0},
                            {"mastered", 2},
                            {"student_count", 3}}));
}

TEST_F(LearningDashboardAPI, EvidenceSpreadsheetStartsWithTheMark) {
  // No time is given, so the row check below starts at the comma after the time column.
  repository::CreateLearningEvidence(Store(),
                                     {.org_class_id = rows_.klass,
                                      .org_student_id = rows_.students[1],
                                      .textbook_id = rows_.textbook,
                                      .node_type = "section",
                                      .node_id = rows_.sections[0],
                                      .evidence_type = "quiz",
                                      .title = "随堂测",
                                      .score = 85,
                                      .payload = json{{"weak_match", true}, {"match_score", 0.6}}});
  HttpResult r = Get(ClassPath("/learning-evidence/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"learning-evidence.csv\"");
  // The first three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
  // the encoding. A hex escape runs on for as long as hex digits follow, so a header starting with
  // a letter from A to F would need the literal split.
  const std::string head = "\xEF\xBB\xBF时间,学生,类型,标题,关联节点,分数,匹配分,命中词,详情\n";
  ASSERT_EQ(r.body.substr(0, head.size()), head);
  // The score is written with one decimal, 85 as 85.0, and the match score comes out of the
  // payload. The last two columns are empty because the payload has no matching entries.
  EXPECT_NE(r.body.find(",学生2,quiz,随堂测,电功率,85.0,0.6,,\n"), std::string::npos) << r.body;

  // 0 is refused rather than read as "no filter".
  r = Get(ClassPath("/learning-evidence/export.csv?textbook_id=0"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid textbook_id");
  // Seeds a second class, so the student exists but belongs elsewhere; the export must refuse the
  // id instead of returning an empty sheet.
  const LearningRows other = SeedLearningRows(Db(), 1);
  r = Get(
      ClassPath("/learning-evidence/export.csv?student_id=" + std::to_string(other.students[0])));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "student not in class");
}

TEST_F(LearningDashboardAPI, ReportPageEscapesTheStudentsTexts) {
  // The name holds angle brackets, an ampersand and double quotes, so each of those escapes is
  // exercised in the title and in the heading.
  Db().Exec("UPDATE org_students SET name = $1 WHERE id = $2", "<i>王&\"李\"</i>",
            rows_.students[0]);
  SeedStates();
  // A note without a score: it has to appear among the evidence while the table of scores stays
  // empty and says so.
  repository::CreateLearningEvidence(Store(), {.org_class_id = rows_.klass,
                                               .org_student_id = rows_.students[0],
                                               .evidence_type = "teacher_note",
                                               .title = "<script>x</script>"});
  HttpResult r = Get(ReportPath(rows_.students[0]));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"), "inline; filename=\"learning-report.html\"");
  const std::string& page = r.body;
  // These two checks cover the whole page, so the page's own markup may not use either tag.
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // The report divides by the textbook's sections: 1 mastered of 3 is 33.3%, where the dashboard
  // gives the same student 0.5 over 2 stored states. Coverage is a count here, 2, not a rate.
  for (const std::string want :
       {"<title>学情报告 - &lt;i&gt;王&amp;&quot;李&quot;&lt;/i&gt;</title>",
        "学生：&lt;i&gt;王&amp;&quot;李&quot;&lt;/i&gt;（",
        "教材：物理九年级　学期：2026 秋　生成时间：",
        "<span>节点 3</span><span>已掌握 1</span><span>需补救 1</span><span>覆盖 2</span>"
        "<span>掌握率 33.3%</span>",
        "<li><b>第十八章 电功率 / 电功率</b> — 建议安排补救练习或分组辅导；暂无挂接实验</li>",
        "<td>第十八章 电功率</td><td>焦耳定律</td><td>未学</td><td></td><td></td>",
        "<td colspan=\"4\">暂无测验/评分记录</td>",
        "<td>teacher_note</td><td>&lt;script&gt;x&lt;/script&gt;</td>",
        "本报告由实验教学平台自动生成，可直接打印或浏览器「另存为 PDF」。"}) {
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }

  const LearningRows other = SeedLearningRows(Db(), 1);
  r = Get(ReportPath(other.students[0]));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "student not in class");
  r = Get(ClassPath("/students/x/learning-report.html"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid student id");
}

// Links three experiments through knowledge points: one on the first section, one on the unit
// itself (section 0) and one on the third section, then asks by section and by point.
TEST_F(LearningDashboardAPI, ExperimentsLinkedToANode) {
  const int64_t a = SeedExperiment(Store(), {.name = "测电功率"});
  const int64_t b = SeedExperiment(Store(), {.name = "焦耳实验"});
  const int64_t c = SeedExperiment(Store(), {.name = "别的实验"});
  const int64_t kp_a = SeedKnowledgePoint(Db(), rows_, "电功率公式", rows_.sections[0], a);
  const int64_t kp_b = SeedKnowledgePoint(Db(), rows_, "单元要点", 0, b);  // the unit's own
  SeedKnowledgePoint(Db(), rows_, "焦耳定律公式", rows_.sections[2], c);
  const std::string base = "/api/v1/org/learning/node-experiments?node_type=";
  // Sent by the teacher without any class assigned: the query names no class, so the teaching
  // scope does not come into it.
  HttpResult r = Get(base + "section&node_id=" + std::to_string(rows_.sections[0]), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // A section gives its own experiment and then the one of its unit; the experiment on the third
  // section must not appear.
  EXPECT_EQ(
      r.Json(),
      (json{{"items",
             {{{"experiment_id", a}, {"experiment_name", "测电功率"}, {"knowledge_point_id", kp_a}},
              {{"experiment_id", b},
               {"experiment_name", "焦耳实验"},
               {"knowledge_point_id", kp_b}}}}}));
  // Asked by knowledge point, the result is that point's experiment alone.
  r = Get(base + "knowledge_point&node_id=" + std::to_string(kp_b));
  EXPECT_EQ(r.Json()["items"].size(), 1u);
  EXPECT_EQ(r.Json()["items"][0]["experiment_id"], b);
  // An id that is not a number yields an empty list, whereas an unknown node type, as below, is an
  // error.
  r = Get(base + "knowledge_point&node_id=x");
  EXPECT_EQ(r.body, "{\"items\":[]}");
  r = Get(base + "chapter&node_id=1");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid learning node");
}

// Starts a server of its own in "upper" mode and seeds no learning rows, so its test looks at
// status codes alone.
class LearningDashboardUpper : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(LearningDashboardUpper, ViewersReadTheSchoolWideViewsOnly) {
  for (const char* path : {"/api/v1/org/learning/semesters", "/api/v1/org/learning/dashboard",
                           "/api/v1/org/learning/analytics"}) {
    EXPECT_EQ(Get(path).status, 200) << path;
    // In this mode the teacher is refused outright; the suite above gives a teacher without
    // classes an empty dashboard with 200.
    EXPECT_EQ(Get(path, teacher_).status, 403) << path;
  }
  // 404 rather than 403, even for the caller who may read the other views: suggestions are not
  // served in this mode.
  EXPECT_EQ(Get("/api/v1/org/learning/suggestions").status, 404);
}

}  // namespace
}  // namespace orvella::testing
