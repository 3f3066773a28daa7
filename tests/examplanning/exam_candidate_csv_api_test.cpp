// The candidate CSV of exam tasks over HTTP: header recognition (aliases, case, a byte-order
// mark, unknown columns) and the two header-less layouts, dropped rows and file refusals, row
// refusals with their line numbers and the message cap, replacement, the template and the export
// importing back, the import into every task of a bundle; and the exam-day changes of candidates:
// the late addition and the field correction with its audit row.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr const char* kCsvGuard = "exam task cannot be modified in current status";
// SeedSiteName stores this as the node's site name, and the tests expect it wherever a candidate's
// exam site was left blank.
constexpr const char* kCsvSite = "市实验中学考点";

// Holds the helpers that the suites below share. It starts no server itself, because the suites
// need different ones: the last runs in "upper" mode with a small upload limit.
class CandidateCsvBase : public ServerSuite {
 protected:
  // The tables every test starts without, children first.
  static void EmptyExamTables() {
    DeleteRows({"exam_candidate_corrections", "exam_candidates", "exam_slots", "exam_groups",
                "exam_tasks", "exam_bundles", "student_identities", "question_banks"});
  }
  static void SeedSiteName() {
    // The upsert works whether or not a site_name row is already there, so the order of suites on
    // one database does not matter.
    Db().Exec(
        "INSERT INTO system_config (key, value) VALUES ('site_name', $1)"
        " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
        std::string(kCsvSite));
  }
  // Creates the task over HTTP, so it starts in the status the server gives it, and the tests rely
  // on that status accepting imports. A failure is recorded and gives 0.
  static int64_t Task(const std::string& name = "期末化学实验考试",
                      const std::string& subject = "chemistry") {
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", name}, {"subject", subject}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Grade and class are what a row without a group name is matched by; left empty, the group is
  // found by its name.
  static int64_t Group(int64_t task, const std::string& name, const std::string& grade = "",
                       const std::string& klass = "") {
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"),
                        {{"name", name}, {"grade", grade}, {"class_name", klass}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Writes the column directly and so skips the server's own rules for moving between statuses.
  // Tests can close a task and open it again, for example from "finished" back to "grouping".
  static void SetStatus(int64_t task, const std::string& status) {
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  // Sends the content as a multipart file part named "file", as a form upload would. Tests that
  // need a raw CSV body or another account call SendRaw themselves.
  static HttpResult Upload(const std::string& path, const std::string& content) {
    httpclient::Multipart m;
    m.AddFile("file", "candidates.csv", content, "text/csv");
    return SendRaw("POST", path, m.Body(), m.ContentType());
  }
  // The query is appended as it stands and must bring its own "?", as in "?replace=1".
  static HttpResult Import(int64_t task, const std::string& content,
                           const std::string& query = "") {
    return Upload(ItemPath("exam-tasks", task, "/candidates/import") + query, content);
  }
  static int64_t Count(int64_t task) {
    return Db()
        .QueryRow("SELECT COUNT(*) FROM exam_candidates WHERE exam_task_id = $1", task)[0]
        .as<int64_t>();
  }
  // The candidates' names of the task, by ID.
  static std::vector<std::string> Names(int64_t task) {
    // IDs grow as rows are inserted, so this order shows candidates kept from before ahead of
    // newly imported ones.
    std::vector<std::string> out;
    for (const auto& r :
         Db().Query("SELECT name FROM exam_candidates WHERE exam_task_id = $1 ORDER BY id", task)) {
      out.push_back(r[0].as<std::string>());
    }
    return out;
  }
  // One stored column of the task's only candidate.
  static json Candidate(int64_t task) {
    // row_to_json turns the whole row into one object, so callers can look up columns by name
    // without listing them here. The filter is by task alone, so the task must hold exactly one
    // candidate.
    pg::Result r = Db().Query(
        "SELECT row_to_json(c)::text FROM exam_candidates c WHERE exam_task_id = $1", task);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? json() : json::parse(r[0][0].as<std::string>());
  }
};

class ExamCandidateCsvApi : public CandidateCsvBase {
 protected:
  // The site name is seeded once, since EmptyExamTables does not touch system_config.
  static void SetUpTestSuite() {
    StartServer();
    SeedSiteName();
  }
  void SetUp() override { EmptyExamTables(); }
};

TEST_F(ExamCandidateCsvApi, HeadersAndPositionalLayoutsFillTheSameFields) {
  struct Case {
    const char* what;
    std::string csv;
    json expect;  // stored columns of the one candidate
  };
  // Without a header the number of cells picks the layout. The sixth cell is the seat either way,
  // but the seventh is the exam site in a row of nine and the remark in a row of seven. The
  // byte-order mark stays attached to the first header cell, so that column counts as unknown and
  // S003 is lost, while name and gender are still found. Subjects are stored in their English
  // form: 化学 becomes "chemistry".
  const std::vector<Case> cases = {
      {"Chinese aliases in another order",
       "姓名,身份证号,学号,班级,年级,考试科目,考点,备注\n"
       "张三,110101200801011234,S001,1班,初二,化学,,复读\n",
       {{"name", "张三"},
        {"student_no", "S001"},
        {"id_card_no", "110101200801011234"},
        {"class_name", "1班"},
        {"grade", "初二"},
        {"exam_subject", "chemistry"},
        {"exam_site_name", kCsvSite},
        {"remark", "复读"}}},
      {"English keys in capitals",
       "STUDENT_NO, Name ,SEAT_NO\nS002,李四,07\n",
       {{"name", "李四"}, {"student_no", "S002"}, {"seat_no", "07"}}},
      {"a byte-order mark hides the first column",
       "\xEF\xBB\xBFstudent_no,name,gender\nS003,王五,男\n",
       {{"name", "王五"}, {"student_no", ""}, {"gender", "男"}}},
      {"an unknown column between known ones is ignored",
       "student_no,phone,name,paper_no\nS004,13800000000,赵六,P-1\n",
       {{"name", "赵六"}, {"student_no", "S004"}, {"remark", ""}}},
      {"nine cells without a header: the seventh is the exam site, no subject",
       "S005,钱七,初二,2班,,03,东校区考点,第二中学,110101200801015678\n",
       {{"name", "钱七"},
        {"student_no", "S005"},
        {"seat_no", "03"},
        {"exam_site_name", "东校区考点"},
        {"home_school_name", "第二中学"},
        {"id_card_no", "110101200801015678"},
        {"exam_subject", ""},
        {"remark", ""}}},
      {"seven cells without a header: the seventh is the remark",
       "S006,孙八,初二,2班,,04,补考\n",
       {{"name", "孙八"},
        {"student_no", "S006"},
        {"seat_no", "04"},
        {"remark", "补考"},
        {"exam_site_name", kCsvSite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyExamTables();
    const int64_t task = Task();
    HttpResult r = Import(task, c.csv);
    ASSERT_EQ(r.status, 200) << r.body;
    // The whole answer is compared, so it also shows that "errors" is left out when no row failed.
    EXPECT_EQ(r.Json(), json({{"imported", 1}, {"failed", 0}}));
    const json stored = Candidate(task);
    // Only the columns a case lists are checked; an expected "" means that the cell was missing,
    // ignored or given another meaning.
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(stored[key], value) << key;
  }
}

TEST_F(ExamCandidateCsvApi, RowsFindTheirGroupByNameOrByGradeAndClass) {
  const int64_t task = Task();
  const int64_t by_class = Group(task, "第一考场", "初二", "1班");
  const int64_t named = Group(task, "第二考场");
  // 甲 has no group name and lands in 第一考场 through 初二 and 1班. 乙 has the same grade and class but
  // names 第二考场, and the name wins. 丙 matches neither way, which is no error, unlike a group name
  // that does not exist.
  HttpResult r = Import(task,
                        "name,grade,class_name,group_name\n"
                        "甲,初二,1班,\n"
                        "乙,初二,1班,第二考场\n"
                        "丙,初三,9班,\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // COALESCE turns the NULL of an ungrouped candidate into 0, so that each row can be read as an
  // integer.
  pg::Result rows = Db().Query(
      "SELECT COALESCE(exam_group_id, 0) FROM exam_candidates WHERE exam_task_id = $1 ORDER BY id",
      task);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].as<int64_t>(), by_class);
  EXPECT_EQ(rows[1][0].as<int64_t>(), named);
  EXPECT_EQ(rows[2][0].as<int64_t>(), 0);  // no group matches: imported ungrouped
}

TEST_F(ExamCandidateCsvApi, FileRefusalsAndDroppedRows) {
  const int64_t task = Task();
  struct Case {
    const char* what;
    std::string body;
    bool multipart;
    int status;
    std::string error;  // "" : only the status is checked
  };
  // A record without a name is dropped rather than refused, so a file with nothing else counts as
  // having no data. The bytes C0 AF are never valid in UTF-8. The stray quote stands inside a cell
  // that did not open with one, and for it only the presence of a message is checked.
  const std::vector<Case> cases = {
      {"commas only and a row without a name", "student_no,name\n,,\nS1,\n  ,  \n", true, 400,
       "no data rows"},
      {"a header alone", "student_no,name\n", true, 400, "no data rows"},
      {"not UTF-8", "name\n\xC0\xAF\n", true, 400, "csv must be utf-8"},
      {"an empty raw body", "", false, 400, "empty csv body"},
      {"an empty file part", "", true, 400, "empty csv body"},
      {"a stray quote", "name\nab\"c\n", true, 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same endpoint takes a multipart upload and a plain text/csv body; the flag chooses which
    // one a case sends.
    HttpResult r = c.multipart ? Import(task, c.body)
                               : SendRaw("POST", ItemPath("exam-tasks", task, "/candidates/import"),
                                         c.body, "text/csv");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(Err(r), c.error);
    }
    if (c.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << r.body;
    }
  }
  // None of the refused files may have stored a candidate.
  EXPECT_EQ(Count(task), 0);

  // The raw body is a file too, and dropped rows are counted nowhere.
  HttpResult raw = SendRaw("POST", ItemPath("exam-tasks", task, "/candidates/import"),
                           "student_no,name\n,,,\nS9,\nS1,张三\n", "text/csv");
  ASSERT_EQ(raw.status, 200) << raw.body;
  EXPECT_EQ(raw.Json(), json({{"imported", 1}, {"failed", 0}}));
}

// A refusal names the row's line of the file: the header is line 1, skipped and dropped records
// count.
TEST_F(ExamCandidateCsvApi, RefusedRowsNameTheirLineOfTheFile) {
  const int64_t task = Task();
  Group(task, "第一考场");
  ASSERT_EQ(Import(task, "student_no,name,id_card_no\nS100,老王,11010119900101123X\n").status, 200);

  HttpResult r = Import(task,
                        "student_no,name,id_card_no,group_name\n"
                        ",,,\n"                                  // line 2: skipped
                        "S101,无名氏,,无此组\n"                  // line 3
                        "S102,,,\n"                              // line 4: dropped
                        "S103,甲,110101 19900101 123x,\n"        // line 5: same card as S100
                        "S104,乙,110101200001011111,第一考场\n"  // line 6: imported
                        "\n"                                     // line 7: blank
                        "S105,丙,110101200001011111,\n"          // line 8: same card as line 6
                        "S100,丁,,\n"                            // line 9: student number taken
                        "S104,戊,,\n");                          // line 10: taken by line 6
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"imported", 1},
                            {"failed", 5},
                            {"errors",
                             {"line 3: unknown group \"无此组\"",
                              "line 5: id_card_no already exists in this exam task",
                              "line 8: id_card_no already exists in this exam task",
                              "line 9: student_no already exists in this task",
                              "line 10: student_no already exists in this task"}}}));
  EXPECT_EQ(Names(task), (std::vector<std::string>{"老王", "乙"}));
}

TEST_F(ExamCandidateCsvApi, EveryRowRefusedAnswers400AndListsAtMost50) {
  const int64_t task = Task();
  std::string csv = "name,group_name\n";
  for (int i = 1; i <= 80; ++i) csv += "考生" + std::to_string(i) + ",无此组\n";
  HttpResult r = Import(task, csv);
  ASSERT_EQ(r.status, 400) << r.body;
  const json body = r.Json();
  EXPECT_EQ(body["imported"], 0);
  EXPECT_EQ(body["failed"], 80);
  ASSERT_EQ(body["errors"].size(), 50u);
  EXPECT_EQ(body["errors"][49], "line 51: unknown group \"无此组\"");
}

// A replacement takes the whole file or nothing: one refused row keeps the old candidates.
TEST_F(ExamCandidateCsvApi, ReplaceEmptiesTheTaskOnlyWhenEveryRowIsImported) {
  struct Case {
    const char* what;
    std::string query;
    std::string csv;
    int status;
    std::vector<std::string> names;
    json reply;  // null: not looked at
  };
  const std::string good = "name\n新甲\n新乙\n";
  // Only "true" and "1" are shown to switch replacement on; "yes" is taken as no replacement and
  // adds to the old rows. The last two cases send the same file: with replace one bad row brings
  // the imported count to 0 and a 400, without it the two good rows are stored and the answer is
  // 200.
  const std::vector<Case> cases = {
      {"replace=true", "?replace=true", good, 200, {"新甲", "新乙"}},
      {"replace=1", "?replace=1", good, 200, {"新甲", "新乙"}},
      {"replace=yes keeps", "?replace=yes", good, 200, {"旧甲", "旧乙", "新甲", "新乙"}},
      {"no replace keeps", "", good, 200, {"旧甲", "旧乙", "新甲", "新乙"}},
      {"replace whose every row fails keeps the old candidates",
       "?replace=1",
       "name,group_name\n新甲,无此组\n新乙,无此组\n",
       400,
       {"旧甲", "旧乙"}},
      {"replace with one refused row keeps the old candidates",
       "?replace=1",
       "name,group_name\n新甲,\n新乙,无此组\n新丙,\n",
       400,
       {"旧甲", "旧乙"},
       {{"imported", 0}, {"failed", 1}, {"errors", {"line 3: unknown group \"无此组\""}}}},
      {"without replace the other rows are imported",
       "",
       "name,group_name\n新甲,\n新乙,无此组\n新丙,\n",
       200,
       {"旧甲", "旧乙", "新甲", "新丙"},
       {{"imported", 2}, {"failed", 1}, {"errors", {"line 3: unknown group \"无此组\""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from a new task with the same two old candidates, so the names left
    // at the end tell whether they were kept.
    EmptyExamTables();
    const int64_t task = Task();
    ASSERT_EQ(Import(task, "name\n旧甲\n旧乙\n").status, 200);
    HttpResult r = Import(task, c.csv, c.query);
    EXPECT_EQ(r.status, c.status) << r.body;
    // Cases that leave reply out of their initialiser get a default json, which is null, and then
    // only the status and the names are checked.
    if (!c.reply.is_null()) {
      EXPECT_EQ(r.Json(), c.reply);
    }
    EXPECT_EQ(Names(task), c.names);
  }
}

TEST_F(ExamCandidateCsvApi, ImportRefusesMissingAndClosedTasks) {
  const int64_t task = Task();
  // The status is checked on each import, so one task can be moved through the closed statuses and
  // then opened again below.
  for (const std::string status : {"scheduled", "active", "finished"}) {
    SetStatus(task, status);
    HttpResult r = Import(task, "name\n甲\n");
    EXPECT_EQ(r.status, 409) << status;
    EXPECT_EQ(Err(r), kCsvGuard);
  }
  // "grouping" still accepts candidates, so the limit lies between it and "scheduled".
  SetStatus(task, "grouping");
  EXPECT_EQ(Import(task, "name\n甲\n").status, 200);
  HttpResult missing = Import(task + 1000, "name\n甲\n");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "not found");
  EXPECT_EQ(Get(ItemPath("exam-tasks", task + 1000, "/candidates/export.csv")).status, 404);
}

TEST_F(ExamCandidateCsvApi, ExportListsTheCandidatesAndImportsBackUnchanged) {
  const int64_t from = Task();
  const int64_t g2 = Group(from, "第二考场");
  Group(from, "第一考场");
  // 第二考场 was created first and is now sorted last. The order expected in the export therefore
  // differs both from the order of creation and from the uploaded file, which lists S2 first.
  Db().Exec("UPDATE exam_groups SET sort_order = 1 WHERE id = $1", g2);
  // The quoted cells hold a comma and doubled quotes: the last cell of S2 decodes to 说"明". S1
  // leaves its exam site empty and is exported with the node's site name.
  const std::string csv =
      "student_no,name,grade,class_name,group_name,seat_no,exam_subject,exam_site_name,"
      "home_school_name,id_card_no,registration_no,admission_ticket_no,student_record_no,gender,"
      "ethnicity,remark\n"
      "S2,\"李, 四\",初二,2班,第二考场,01,物理,东区,第二中学,110101200801015678,BM2,ZK2,XJ2,女,"
      "回族,\"说\"\"明\"\"\"\n"
      "S1,张三,初二,1班,第一考场,02,化学,,第一中学,110101200801011234,BM1,ZK1,XJ1,男,汉族,\n";
  ASSERT_EQ(Import(from, csv).status, 200);
  const int64_t bank =
      Db().QueryRow(
              "INSERT INTO question_banks (name, paper_no) VALUES ('化学A卷', 'P-07')"
              " RETURNING id")[0]
          .as<int64_t>();
  // Only S1 gets a question bank and a draw order, so the export shows the last three columns both
  // filled and in their empty form, which is two blank cells and a 0.
  Db().Exec(
      "UPDATE exam_candidates SET question_bank_id = $2, draw_order = 3"
      " WHERE exam_task_id = $1 AND student_no = 'S1'",
      from, bank);

  HttpResult r = Get(ItemPath("exam-tasks", from, "/candidates/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_candidates_" + std::to_string(from) + ".csv\"");
  const std::string header =
      "student_no,name,grade,class_name,group_name,seat_no,exam_subject,exam_site_name,"
      "home_school_name,id_card_no,registration_no,admission_ticket_no,student_record_no,gender,"
      "ethnicity,remark,paper_no,question_bank_name,draw_order\n";
  // Groups in sort order: 第一考场 (0) before 第二考场 (1). Identifiers of digits only are in the
  // form a spreadsheet keeps as text.
  EXPECT_EQ(r.body,
            header + "S1,张三,初二,1班,第一考场,\"=\"\"02\"\"\",chemistry," + kCsvSite +
                ",第一中学,\"=\"\"110101200801011234\"\"\",BM1,ZK1,XJ1,男,汉族,,P-07,化学A卷,3\n"
                "S2,\"李, 四\",初二,2班,第二考场,\"=\"\"01\"\"\",physics,东区,第二中学,"
                "\"=\"\"110101200801015678\"\"\",BM2,ZK2,XJ2,女,回族,\"说\"\"明\"\"\",,,0\n");

  // Two line ends mean the header and one candidate, since no cell in this data contains a line
  // break.
  HttpResult one =
      Get(ItemPath("exam-tasks", from, "/candidates/export.csv?group_id=") + std::to_string(g2));
  EXPECT_EQ(std::count(one.body.begin(), one.body.end(), '\n'), 2) << one.body;

  // The copy goes into another task because student and card numbers must be unique within one.
  // The groups are made first under the same names, as a row with an unknown group name would be
  // refused.
  const int64_t to = Task("补考");
  Group(to, "第一考场");
  Group(to, "第二考场");
  // The exported text is sent back untouched, so the import has to cope with the ="..." cells and
  // with three columns that the uploaded file did not have.
  HttpResult back = Import(to, r.body);
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.Json(), json({{"imported", 2}, {"failed", 0}}));
  // Rows are sorted by student number because the two tasks received them in different orders, so
  // sorting by ID would pair S1 with S2. The inner join drops ungrouped candidates, so two rows on
  // each side also show that the groups were found.
  const std::string fields =
      "SELECT c.student_no, c.name, c.grade, c.class_name, g.name, c.seat_no, c.exam_subject,"
      " c.exam_site_name, c.home_school_name, c.id_card_no, c.registration_no,"
      " c.admission_ticket_no, c.student_record_no, c.gender, c.ethnicity, c.remark"
      " FROM exam_candidates c JOIN exam_groups g ON g.id = c.exam_group_id"
      " WHERE c.exam_task_id = $1 ORDER BY c.student_no";
  pg::Result a = Db().Query(fields, from);
  pg::Result b = Db().Query(fields, to);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // 16 is the number of columns selected above and has to change with them.
    for (int f = 0; f < 16; ++f) {
      EXPECT_EQ(a[i][f].as<std::string>(), b[i][f].as<std::string>()) << i << "/" << f;
    }
  }
}

TEST_F(ExamCandidateCsvApi, TemplateImportsBackIntoATaskWithItsGroup) {
  const int64_t task = Task();
  HttpResult t = Get(ItemPath("exam-tasks", task, "/candidates/import/template"));
  ASSERT_EQ(t.status, 200);
  EXPECT_EQ(t.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_candidates_template.csv\"");
  // Parsed with the CSV reader instead of compared as text, so the check does not depend on how
  // cells are quoted. A header and two sample rows are expected.
  const std::vector<csv::Row> rows = csv::ReadAll(t.body, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (csv::Row{"student_no", "name", "grade", "class_name", "group_name", "seat_no",
                               "exam_subject", "exam_site_name", "home_school_name", "id_card_no",
                               "registration_no", "admission_ticket_no", "student_record_no",
                               "gender", "ethnicity", "remark"}));
  for (size_t i = 1; i < 3; ++i) {
    // Cells are taken by position in the header above: 4 is group_name, 7 exam_site_name and 9
    // id_card_no.
    ASSERT_EQ(rows[i].size(), 16u);
    EXPECT_EQ(rows[i][7], kCsvSite);
  }
  EXPECT_EQ(rows[1][9].size(), 18u);
  EXPECT_EQ(rows[2][9], "");

  // The group is named after the first sample's own cell, so the test does not repeat the
  // template's wording. Without it that row would be refused for an unknown group.
  Group(task, rows[1][4]);
  HttpResult r = Import(task, t.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"imported", 2}, {"failed", 0}}));
}

TEST_F(ExamCandidateCsvApi, BundleImportFillsEveryTaskAndStopsAtAClosedOne) {
  const int64_t bundle =
      Db().QueryRow("INSERT INTO exam_bundles (name) VALUES ('联考') RETURNING id")[0]
          .as<int64_t>();
  const std::string path = ItemPath("exam-bundles", bundle, "/candidates/import");
  // A bundle without tasks is not refused: the answer is 200 with both counts at 0, and the
  // explanation stands in "errors" though nothing failed.
  HttpResult empty = Upload(path, "name\n甲\n");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.Json(),
            json({{"imported", 0}, {"failed", 0}, {"errors", {"联考包内暂无考务任务"}}}));

  const int64_t chem = Task("化学", "chemistry");
  const int64_t bio = Task("生物", "biology");
  Db().Exec("UPDATE exam_tasks SET bundle_id = $1 WHERE id IN ($2, $3)", bundle, chem, bio);
  // Each of the three rows is tried in both tasks, which makes six attempts: four imported and two
  // failed. Messages start with the task's name, since the same line can fail in several tasks.
  HttpResult r = Upload(path, "student_no,name,group_name\nS1,甲,\nS2,乙,无此组\nS3,丙,\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // Tasks by subject: biology before chemistry.
  EXPECT_EQ(r.Json(), json({{"imported", 4},
                            {"failed", 2},
                            {"errors",
                             {"生物: line 3: unknown group \"无此组\"",
                              "化学: line 3: unknown group \"无此组\""}}}));
  EXPECT_EQ(Names(bio), (std::vector<std::string>{"甲", "丙"}));
  EXPECT_EQ(Names(chem), (std::vector<std::string>{"甲", "丙"}));

  // Biology comes first by subject and is still open, so its candidates are already replaced by 丁
  // when the import reaches the scheduled chemistry task. The answer is a 500 for the whole
  // upload, yet the biology replacement stays and chemistry keeps its rows.
  SetStatus(chem, "scheduled");
  HttpResult stopped = Upload(path + "?replace=1", "name\n丁\n");
  EXPECT_EQ(stopped.status, 500);
  EXPECT_EQ(Err(stopped), "import failed");
  EXPECT_EQ(Names(bio), (std::vector<std::string>{"丁"}));
  EXPECT_EQ(Names(chem), (std::vector<std::string>{"甲", "丙"}));
}

// A replacement over a bundle takes the whole file in every task or nothing in any: a row one
// task refuses keeps every task's candidates.
TEST_F(ExamCandidateCsvApi, BundleReplaceWithARefusedRowReplacesNoTask) {
  const int64_t bundle =
      Db().QueryRow("INSERT INTO exam_bundles (name) VALUES ('联考') RETURNING id")[0]
          .as<int64_t>();
  const int64_t chem = Task("化学", "chemistry");
  const int64_t bio = Task("生物", "biology");
  // Only chemistry has this group, so the row naming 一考场 is good for one task and refused by the
  // other.
  Group(chem, "一考场");
  Db().Exec("UPDATE exam_tasks SET bundle_id = $1 WHERE id IN ($2, $3)", bundle, chem, bio);
  for (int64_t task : {chem, bio}) ASSERT_EQ(Import(task, "name\n旧\n").status, 200);
  const std::string path = ItemPath("exam-bundles", bundle, "/candidates/import");

  HttpResult r = Upload(path + "?replace=1", "name,group_name\n新甲,\n新乙,一考场\n");
  EXPECT_EQ(r.status, 400) << r.body;
  // The counts follow the same rule as a single task's replacement: nothing is reported as
  // imported, and the one refusal names its task and line.
  EXPECT_EQ(r.Json(), json({{"imported", 0},
                            {"failed", 1},
                            {"errors", {"生物: line 3: unknown group \"一考场\""}}}));
  EXPECT_EQ(Names(chem), (std::vector<std::string>{"旧"}));
  EXPECT_EQ(Names(bio), (std::vector<std::string>{"旧"}));

  // The same request with no refused row replaces the candidates of both tasks, so it was the
  // refusal that held the first one back.
  r = Upload(path + "?replace=1", "name\n新甲\n");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Names(chem), (std::vector<std::string>{"新甲"}));
  EXPECT_EQ(Names(bio), (std::vector<std::string>{"新甲"}));
}

TEST_F(ExamCandidateCsvApi, OnlyExamManagersWriteAndExamStaffExport) {
  const int64_t task = Task();
  const auto proctor = SeedStaff("cc_proctor", "proctor");
  const auto manager = SeedStaff("cc_manager", "exam_staff");
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/candidates/export.csv"), manager).status, 200);
  // The template is closed to the proctor too, although it contains no candidate of the task.
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/candidates/import/template"), proctor).status, 403);
  // The upload is built here because Upload takes no account. Both roles then send identical
  // bytes, so the role alone explains the different answers.
  httpclient::Multipart m;
  m.AddFile("file", "c.csv", "name\n甲\n", "text/csv");
  const std::string path = ItemPath("exam-tasks", task, "/candidates/import");
  EXPECT_EQ(SendRaw("POST", path, m.Body(), m.ContentType(), proctor).status, 403);
  EXPECT_EQ(SendRaw("POST", path, m.Body(), m.ContentType(), manager).status, 200);
}

// ---- Exam-day changes

class ExamDayCandidateChangesApi : public CandidateCsvBase {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    SeedSiteName();
  }
  // The order matters: the candidates must be imported while the task is still open, and only then
  // does it become "scheduled", the status in which imports are refused and exam-day changes are
  // allowed. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    EmptyExamTables();
    task_ = Task();
    group_ = Group(task_, "第一考场");
    ASSERT_EQ(Import(task_,
                     "student_no,name,grade,group_name,seat_no,id_card_no,exam_site_name\n"
                     "S1,张三,初二,第一考场,01,110101200801011234,老考点\n"
                     "S2,李四,初二,第一考场,02,,\n")
                  .status,
              200);
    Db().Exec("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no) VALUES ($1, $2, 1)",
              task_, group_);
    // Only 张三 is put into the slot; 李四 has a seat but no slot. The late-add case for a seat held
    // in a slot depends on this.
    Db().Exec(
        "UPDATE exam_candidates SET exam_slot_id = (SELECT id FROM exam_slots"
        " WHERE exam_group_id = $1) WHERE student_no = 'S1'",
        group_);
    SetStatus(task_, "scheduled");
    // The student number is enough to find the row, because the tables were emptied and one task
    // was filled.
    zhang_ =
        Db().QueryRow("SELECT id FROM exam_candidates WHERE student_no = 'S1'")[0].as<int64_t>();
  }
  static int64_t Corrections() {
    return Db().QueryRow("SELECT COUNT(*) FROM exam_candidate_corrections")[0].as<int64_t>();
  }
  // The correction body that repeats every stored field of 张三.
  static json Unchanged() {
    // A correction empties the fields its body leaves out, so tests start from this full body and
    // alter what they mean to change. Otherwise the omitted fields would count as changes too.
    return {{"student_no", "S1"},
            {"name", "张三"},
            {"grade", "初二"},
            {"exam_site_name", "老考点"},
            {"id_card_no", "110101200801011234"},
            {"reason", "核对"}};
  }
  // Starts from a body that is accepted as it stands, with extra laid over it key by key, so a
  // refusal case needs to name only what makes it fail.
  HttpResult LateAdd(const json& extra) {
    json body = {{"exam_group_id", group_}, {"name", "迟到生"}, {"reason", "漏报"}};
    body.update(extra);
    return Post(ItemPath("exam-tasks", task_, "/candidates/late-add"), body);
  }
  // An id of 0 stands for 张三, the candidate most tests correct.
  HttpResult Correct(const json& body, int64_t id = 0) {
    return Post(ItemPath("exam-candidates", id ? id : zhang_, "/field-correct"), body);
  }

  // Set again by SetUp for each test, since the rows these IDs belong to are deleted and recreated
  // every time.
  int64_t task_ = 0;
  int64_t group_ = 0;
  int64_t zhang_ = 0;
};

TEST_F(ExamDayCandidateChangesApi, LateAddMarksTheCandidateAndRecountsTheGroup) {
  // SetUp leaves the task "scheduled"; this test uses the other status that allows late additions.
  SetStatus(task_, "active");
  HttpResult r = LateAdd({{"student_no", " S9 "}, {"seat_no", "09"}, {"exam_site_name", "x"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const json c = r.Json();
  // The spaces around the number are trimmed before it is stored. The exam site "x" in the request
  // has no effect, as the answer carries the node's site name instead.
  EXPECT_EQ(c["student_no"], "S9");
  EXPECT_EQ(c["exam_group_id"], group_);
  EXPECT_EQ(c["group_name"], "第一考场");
  EXPECT_EQ(c["exam_site_name"], kCsvSite);
  EXPECT_EQ(c["late_added"], true);
  EXPECT_EQ(c["late_add_reason"], "漏报");
  EXPECT_EQ(c["late_added_by"], admin_id_);
  // A late candidate has a group and a seat but no slot yet, and the key is left out rather than
  // sent as null.
  EXPECT_FALSE(c.contains("exam_slot_id"));
  // The two imported candidates and the late one make 3, so the stored count of the group was
  // brought up to date by the addition.
  EXPECT_EQ(
      Db().QueryRow("SELECT student_count FROM exam_groups WHERE id = $1", group_)[0].as<int>(), 3);
}

TEST_F(ExamDayCandidateChangesApi, LateAddRefusals) {
  const int64_t other_task = Task("其他");
  const int64_t other_group = Group(other_task, "外组");
  struct Case {
    const char* what;
    std::string status;
    json extra;
    int code;
    std::string error;
  };
  // An existing group of another task is a 400, while a group that does not exist is a 404. The
  // seat is sent as " 01 " and still clashes with the stored "01", so it is trimmed before the
  // comparison.
  const std::vector<Case> cases = {
      {"draft task", "draft", json::object(), 409,
       "late add only allowed when exam is scheduled or active"},
      {"finished task", "finished", json::object(), 409,
       "late add only allowed when exam is scheduled or active"},
      {"negative group", "scheduled", {{"exam_group_id", -1}}, 400, "exam_group_id required"},
      {"group of another task",
       "scheduled",
       {{"exam_group_id", other_group}},
       400,
       "group does not belong to task"},
      {"missing group", "scheduled", {{"exam_group_id", other_group + 1000}}, 404, "not found"},
      {"blank name", "scheduled", {{"name", "  "}}, 400, "name required"},
      {"blank reason", "scheduled", {{"reason", "  "}}, 400, "reason required"},
      {"seat held in a slot",
       "scheduled",
       {{"seat_no", " 01 "}},
       409,
       "seat_no already assigned in this group"},
      {"student number taken",
       "scheduled",
       {{"student_no", "S2"}},
       409,
       "student_no already exists in this task"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in every case, because an earlier one may have left the task in a closed status.
    SetStatus(task_, c.status);
    HttpResult r = LateAdd(c.extra);
    EXPECT_EQ(r.status, c.code) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // Still the two candidates from SetUp: no refused addition was stored.
  EXPECT_EQ(Count(task_), 2);
  HttpResult missing = Post(ItemPath("exam-tasks", task_ + 1000, "/candidates/late-add"),
                            {{"exam_group_id", group_}, {"name", "甲"}, {"reason", "漏报"}});
  EXPECT_EQ(missing.status, 404);
}

TEST_F(ExamDayCandidateChangesApi, CorrectionWritesTheFieldsAndOneAuditRow) {
  json body = Unchanged();
  body["name"] = "张叁";
  body.erase("grade");  // left out: emptied
  body["reason"] = " 证件核对 ";
  HttpResult r = Correct(body);
  ASSERT_EQ(r.status, 200) << r.body;
  const json c = r.Json();
  EXPECT_EQ(c["name"], "张叁");
  EXPECT_EQ(c["grade"], "");
  EXPECT_EQ(c["seat_no"], "01");  // not correctable: kept
  EXPECT_EQ(c["field_corrected"], true);
  EXPECT_EQ(c["last_correct_reason"], "证件核对");
  EXPECT_EQ(c["last_corrected_by"], admin_id_);
  EXPECT_TRUE(c.contains("last_corrected_at"));
  EXPECT_TRUE(c.contains("student_identity_id"));

  pg::Result audit = Db().Query(
      "SELECT exam_task_id, exam_candidate_id, corrected_by, reason, changes_json::text"
      " FROM exam_candidate_corrections");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0][0].as<int64_t>(), task_);
  EXPECT_EQ(audit[0][1].as<int64_t>(), zhang_);
  EXPECT_EQ(audit[0][2].as<int64_t>(), admin_id_);
  EXPECT_EQ(audit[0][3].as<std::string>(), "证件核对");
  // The audit row records only the fields that differ, here name and grade, with their old and new
  // values. The emptied grade is kept as "", and the fields that were sent unchanged do not
  // appear.
  EXPECT_EQ(json::parse(audit[0][4].as<std::string>()),
            json({{"before", {{"name", "张三"}, {"grade", "初二"}}},
                  {"after", {{"name", "张叁"}, {"grade", ""}}}}));

  // A blank exam site takes the node's site name, which counts as a change.
  json site = Unchanged();
  site["name"] = "张叁";
  site["exam_site_name"] = " ";
  ASSERT_EQ(Correct(site).status, 200);
  EXPECT_EQ(Corrections(), 2);
  EXPECT_EQ(Db().QueryRow("SELECT exam_site_name FROM exam_candidates WHERE id = $1", zhang_)[0]
                .as<std::string>(),
            kCsvSite);
}

TEST_F(ExamDayCandidateChangesApi, CorrectionTakesTheTasksPhotoKeysAndKeepsItsOwn) {
  // A copied task's candidate keeps the key of its source task's folder.
  const std::string copied = "exam-candidates/999999/copied.jpg";
  // Written by SQL, since the server refuses a key from a foreign folder when it arrives as a new
  // value.
  Db().Exec("UPDATE exam_candidates SET photo_object_key = $2 WHERE id = $1", zhang_, copied);
  json body = Unchanged();
  body["name"] = "张叁";
  // Once trimmed, the key equals the stored one, and that is why it is accepted although its
  // folder is not the task's.
  body["photo_object_key"] = " " + copied + " ";
  HttpResult r = Correct(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["photo_object_key"], copied);
  EXPECT_TRUE(r.Json().contains("photo_url")) << r.body;

  // A new key must lie in the task's own folder; an empty one removes the photo.
  const std::string own = "exam-candidates/" + std::to_string(task_) + "/new.jpg";
  body["photo_object_key"] = own;
  r = Correct(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["photo_object_key"], own);
  // The same key that was accepted above is now refused: the candidate holds the new key by this
  // time, so the copied one no longer counts as its own.
  body["photo_object_key"] = copied;
  r = Correct(body);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "invalid object key prefix");
  body["photo_object_key"] = " ";
  r = Correct(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json().contains("photo_object_key"));
  EXPECT_FALSE(r.Json().contains("photo_url"));
  // Three corrections were written: the new name with the key kept, the key in the task's folder,
  // and the removal. The refused one added none.
  EXPECT_EQ(Corrections(), 3);
}

TEST_F(ExamDayCandidateChangesApi, CorrectionRefusalsWriteNothing) {
  const int64_t li =
      Db().QueryRow("SELECT id FROM exam_candidates WHERE student_no = 'S2'")[0].as<int64_t>();
  struct Case {
    const char* what;
    std::string status;
    json change;  // over Unchanged()
    int code;
    std::string error;
  };
  // Each change is laid over a body that alters nothing, so the listed field is the only cause of
  // the refusal. The empty change shows that a valid reason alone is not enough for a correction.
  const std::vector<Case> cases = {
      {"nothing changes", "scheduled", json::object(), 409, "no identity fields changed"},
      {"draft task",
       "draft",
       {{"name", "新"}},
       409,
       "field correct only allowed when exam is scheduled or active"},
      {"finished task",
       "finished",
       {{"name", "新"}},
       409,
       "field correct only allowed when exam is scheduled or active"},
      {"blank reason", "scheduled", {{"name", "新"}, {"reason", " "}}, 400, "reason required"},
      {"blank name", "scheduled", {{"name", " "}}, 400, "name required"},
      {"student number of another candidate",
       "scheduled",
       {{"student_no", "S2"}},
       409,
       "student_no already exists in this task"},
      {"photo of another task",
       "scheduled",
       {{"photo_object_key", "exam-candidates/999999/a.jpg"}},
       400,
       "invalid object key prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetStatus(task_, c.status);
    json body = Unchanged();
    body.update(c.change);
    HttpResult r = Correct(body);
    EXPECT_EQ(r.status, c.code) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // The cases above ran the field checks in a scheduled task; the rest runs in an active one.
  SetStatus(task_, "active");
  // 李四 takes 张三's ID-card number, written differently.
  HttpResult card = Correct({{"student_no", "S2"},
                             {"name", "李四"},
                             {"grade", "初二"},
                             {"exam_site_name", kCsvSite},
                             {"id_card_no", "110101 200801011234"},
                             {"reason", "核对"}},
                            li);
  // 李四's body repeats what is stored, including the site name that filled the blank cell on
  // import, so the card is the only change. It matches 张三's once the space is removed.
  EXPECT_EQ(card.status, 409) << card.body;
  EXPECT_EQ(Err(card), "同一考务内身份证号重复");
  EXPECT_EQ(Correct(Unchanged(), zhang_ + 1000).status, 404);
  EXPECT_EQ(Corrections(), 0);
  // The flag on the candidates is checked besides the audit table, so a refusal that had updated
  // the row without logging it would show.
  EXPECT_EQ(
      Db().QueryRow("SELECT COUNT(*) FROM exam_candidates WHERE field_corrected")[0].as<int64_t>(),
      0);
}

// ---- An upper node: the task's template, import and export for administrators; no bundle
// import and no exam-day changes. Its uploads are bounded at 4 KiB.

class ExamCandidateCsvUpperApi : public CandidateCsvBase {
 protected:
  static void SetUpTestSuite() {
    // The limit is kept small so that a short generated file can exceed it. No site name is seeded
    // here, and the test looks only at its own task.
    StartServer({.mode = "upper", .extra_yaml = "upload:\n  csv_max_bytes: 4096\n"});
  }
};

TEST_F(ExamCandidateCsvUpperApi, AdministratorsKeepTheTaskCsvRowsOnly) {
  const int64_t task = Task();
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/candidates/import/template")).status, 200);
  HttpResult r = Import(task, "name\n甲\n");
  ASSERT_EQ(r.status, 200) << r.body;
  HttpResult out = Get(ItemPath("exam-tasks", task, "/candidates/export.csv"));
  ASSERT_EQ(out.status, 200);
  // The candidate has no student number, so its line starts with an empty cell followed by the
  // name.
  EXPECT_NE(out.body.find("\n,甲,"), std::string::npos) << out.body;
  // The body has all the fields a late addition requires and comes from an account that could
  // import just before, yet the answer is 404 on this kind of node.
  EXPECT_EQ(Post(ItemPath("exam-tasks", task, "/candidates/late-add"),
                 {{"exam_group_id", 1}, {"name", "甲"}, {"reason", "漏报"}})
                .status,
            404);
  EXPECT_EQ(Upload(ItemPath("exam-bundles", 1, "/candidates/import"), "name\n甲\n").status, 404);

  // The header line is 5 bytes and each row 7, as the two characters take 3 bytes each in UTF-8.
  // The loop ends after 585 rows at 4100 bytes, just over the limit of 4096.
  std::string big = "name\n";
  while (big.size() <= 4096) big += "考生\n";
  HttpResult too_large = Import(task, big);
  EXPECT_EQ(too_large.status, 400);
  EXPECT_EQ(Err(too_large), "csv too large");
  // The one candidate comes from the first import; nothing of the oversized file was stored.
  EXPECT_EQ(Count(task), 1);
}

}  // namespace
}  // namespace orvella::testing
