// CSV files as spreadsheets hand them back, over HTTP: the single quote an export puts before
// formula text is dropped again by every import, a cell holding ";" is quoted like one holding
// ",", and an ID-card number a spreadsheet wrote in its number format is refused with its line of
// the file (the header is line 1).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The tests share one server and database, so each starts by clearing what an earlier one may have
// left. Imports and exports go over HTTP, while results are read straight from the tables by SQL,
// so a fault in a reply can't hide one in what was stored.
class CsvRoundTrip : public ServerSuite {
 protected:
  void SetUp() override {
    // Rows that hold ids of others go before the rows they name: candidates before groups and
    // tasks, students before classes and identities. The last test counts student_identities
    // without a filter, so that table has to start empty.
    DeleteRows({"exam_candidates", "exam_groups", "exam_tasks", "teacher_org_assignments",
                "org_students", "org_classes", "majors", "colleges", "student_identities"});
    // The backslash makes the underscore literal; in LIKE a bare one matches any single character.
    // Only accounts such as rt_viewer go, and suite_teacher, which a test below names, stays.
    Db().Exec("DELETE FROM users WHERE username LIKE 'rt\\_%'");
  }

  // EXPECT is used because gtest's ASSERT macros return without a value and so need a void
  // function.
  static int64_t Task(const std::string& name) {
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", name}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  static HttpResult Import(const std::string& path, const std::string& csv) {
    return SendRaw("POST", path, csv, "text/csv");
  }
  // Flattens the result row by row: with n columns, column c of row r is at n * r + c.
  static std::vector<std::string> Texts(const std::string& sql, int64_t id) {
    std::vector<std::string> out;
    for (const auto& row : Db().Query(sql, id)) {
      for (const auto& f : row) out.push_back(f.as<std::string>());
    }
    return out;
  }
};

TEST_F(CsvRoundTrip, ExportedCandidatesImportBackAsTheyWere) {
  const int64_t from = Task("化学实验考试");
  // S1 starts a cell with each of the four formula signs (=, +, @, -). S2 has a name that itself
  // begins with a single quote, a negative number, and a remark holding both separators.
  const json candidates[] = {
      {{"student_no", "S1"},
       {"name", "=HYPERLINK(\"x\")"},
       {"class_name", "+1班"},
       {"home_school_name", "@第一中学"},
       {"remark", "-转学生"},
       {"exam_site_name", "东区;西区"}},
      {{"student_no", "S2"}, {"name", "'=引号在前"}, {"grade", "-3"}, {"remark", "a,b;c"}},
  };
  for (const json& c : candidates) {
    HttpResult r = Post(ItemPath("exam-tasks", from, "/candidates"), c);
    ASSERT_EQ(r.status, 201) << r.body;
  }
  HttpResult r = Get(ItemPath("exam-tasks", from, "/candidates/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Formula text carries its single quote (a number does not), and a cell with ";" is quoted.
  for (const char* cell : {",\"'=HYPERLINK(\"\"x\"\")\",", ",'+1班,", ",'@第一中学,", ",'-转学生,",
                           ",\"东区;西区\",", ",''=引号在前,", ",-3,", ",\"a,b;c\","}) {
    // The commas around each cell make the match exact: ",-3," can't match a cell written '-3. The
    // name '=引号在前 leaves with two quotes, so dropping one on import restores it.
    EXPECT_NE(r.body.find(cell), std::string::npos) << cell << " in\n" << r.body;
  }

  // A second, empty task takes the import, so its rows can be compared with those of the first.
  const int64_t to = Task("化学补考");
  HttpResult back = Import(ItemPath("exam-tasks", to, "/candidates/import"), r.body);
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.Json(), json({{"imported", 2}, {"failed", 0}}));
  const std::string fields =
      "SELECT student_no, name, grade, class_name, home_school_name, exam_site_name, remark"
      " FROM exam_candidates WHERE exam_task_id = $1 ORDER BY student_no";
  const std::vector<std::string> stored = Texts(fields, from);
  // Two candidates of seven columns make 14 texts. ASSERT stops here on any other count, before
  // the indexes below are used.
  ASSERT_EQ(stored.size(), 14u);
  // Index 1 is the name of S1 and index 8 (7 + 1) that of S2. Checking the source against literals
  // keeps the comparison below from passing on two equally damaged copies.
  EXPECT_EQ(stored[1], "=HYPERLINK(\"x\")");
  EXPECT_EQ(stored[8], "'=引号在前");
  EXPECT_EQ(Texts(fields, to), stored);
}

TEST_F(CsvRoundTrip, EveryImportDropsTheQuoteOfAnExport) {
  // Accounts.
  HttpResult r = Import("/api/v1/users/import",
                        "username,password,display_name,role\nrt_viewer,Passw0rd1,'=张三,viewer\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Db().QueryRow("SELECT display_name FROM users WHERE username = 'rt_viewer'")[0]
                .as<std::string>(),
            "=张三");

  // Students of a class.
  const int64_t klass = SeedOrgClass(Store(), "理学院", "物理");
  r = Import(ItemPath("org/classes", klass, "/students/import"),
             "student_no,name,id_card_no,gender,phone,remark\n'-A01,'+李四,,,'+8613800000000,"
             "\"'@备注,一\"\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // The phone keeps its quote because a plain signed number follows it, which an export leaves
  // unquoted; -A01 only starts like a number, so its quote goes.
  EXPECT_EQ(
      Texts("SELECT student_no, name, phone, remark FROM org_students WHERE org_class_id = $1",
            klass),
      (std::vector<std::string>{"-A01", "+李四", "'+8613800000000", "@备注,一"}));

  // Teacher assignments.
  r = Import("/api/v1/org/teacher-assignments/import",
             "username,college_name,major_name,class_name,assignment_type,remark\n"
             "suite_teacher,理学院,,,'@主讲,'=备注\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // The table was emptied in SetUp, so this teacher has just the imported row and no ORDER BY is
  // needed.
  EXPECT_EQ(Texts("SELECT assignment_type, remark FROM teacher_org_assignments WHERE user_id = $1",
                  teacher_id_),
            (std::vector<std::string>{"@主讲", "=备注"}));
}

TEST_F(CsvRoundTrip, IDCardNumbersInANumberFormatAreRefusedWithTheirLine) {
  const std::string rows =
      "S1,甲,110101200801011234\n"
      "S2,乙,1.1010120080101E+017\n"
      "S3,丙,1.10101200801012E+017\n"  // as many digits as a number, still no number
      "S4,丁,110101 20080101 123x\n"   // blanks inside and a small x are a number
      "S5,戊,\n";

  const int64_t task = Task("物理实验考试");
  HttpResult r = Import(ItemPath("exam-tasks", task, "/candidates/import"),
                        "student_no,name,id_card_no\n" + rows);
  ASSERT_EQ(r.status, 200) << r.body;
  // A refused row costs only itself: the reply is still 200 and the other three rows are imported.
  EXPECT_EQ(r.Json(),
            json({{"imported", 3},
                  {"failed", 2},
                  {"errors", {"line 3: invalid id_card_no", "line 4: invalid id_card_no"}}}));
  EXPECT_EQ(
      Texts("SELECT student_no FROM exam_candidates WHERE exam_task_id = $1 ORDER BY 1", task),
      (std::vector<std::string>{"S1", "S4", "S5"}));

  const int64_t klass = SeedOrgClass(Store(), "理学院", "物理");
  r = Import(ItemPath("org/classes", klass, "/students/import"),
             "student_no,name,id_card_no\n" + rows);
  ASSERT_EQ(r.status, 200) << r.body;
  // This route reports each error as an object with the student number, where the candidate import
  // gives plain strings. Both must count lines the same way.
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":3,"failed":2,"errors":[
      {"line":3,"student_no":"S2","error":"invalid id_card_no"},
      {"line":4,"student_no":"S3","error":"invalid id_card_no"}]})"));
  EXPECT_EQ(Texts("SELECT student_no FROM org_students WHERE org_class_id = $1 ORDER BY 1", klass),
            (std::vector<std::string>{"S1", "S4", "S5"}));
  // No identity was made or refreshed from a refused number.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM student_identities WHERE id_card_no_norm"
                          " NOT IN ('110101200801011234', '11010120080101123X')")[0]
                .as<int64_t>(),
            0);
}

}  // namespace
}  // namespace orvella::testing
