// The roster's CSV files over HTTP: the student import of a class, the teacher assignment import,
// and their templates, which must import back as they are handed out.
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

// The three bytes of the UTF-8 byte order mark. Tests put them before a header to show that the
// first heading is still recognised: were the mark kept as part of the first cell, the header
// would be taken for a data row and add a failure.
constexpr const char* kBOM = "\xEF\xBB\xBF";

// One server for the suite, the administrator calling; every test starts from an empty roster
// with one class, and without the teachers earlier tests made.
class OrgImport : public ServerSuite {
 protected:
  void SetUp() override {
    // Listed from the rows that point at others to the rows pointed at: students before classes
    // and identities, classes before majors, majors before colleges.
    DeleteRows({"teacher_org_assignments", "org_students", "org_classes", "majors", "colleges",
                "student_identities"});
    // Only teachers go, and the one under teacher_id_ stays. A viewer made by one test is still
    // there for the next.
    Db().Exec("DELETE FROM users WHERE role = 'teacher' AND id <> $1", teacher_id_);
    // The class is deleted and made again for each test, so its ID must be read afresh here;
    // StudentsPath() falls back on it.
    class_id_ = Chain("信息学院", "软件", "1班");
  }

  // The class ID of a college > major > class chain, each level created when missing.
  static int64_t Chain(const std::string& college, const std::string& major,
                       const std::string& klass) {
    // A college has no parent. The empty string tells Id() to bind the name alone, which fits
    // statements that use only $1.
    int64_t c = Id("SELECT id FROM colleges WHERE name = $1", college, "",
                   "INSERT INTO colleges (name) VALUES ($1) RETURNING id");
    // The lookup is by name within the college, so the same major name under two colleges gives
    // two rows.
    int64_t m = Id("SELECT id FROM majors WHERE name = $1 AND college_id = $2::bigint", major,
                   std::to_string(c),
                   "INSERT INTO majors (name, college_id) VALUES ($1, $2::bigint) RETURNING id");
    // Without a class name the chain ends at the major, and 0 says that there is no class ID.
    if (klass.empty()) return 0;
    return Id("SELECT id FROM org_classes WHERE name = $1 AND major_id = $2::bigint", klass,
              std::to_string(m),
              "INSERT INTO org_classes (name, major_id) VALUES ($1, $2::bigint) RETURNING id");
  }
  // Find or insert. Both statements must take the same parameters: $1 is the name and, if a parent
  // is given, $2 is its ID as text, which the SQL casts to bigint. An empty parent means one
  // parameter, so a statement using $2 must never be paired with it.
  static int64_t Id(const std::string& find, const std::string& name, const std::string& parent,
                    const std::string& insert) {
    pg::Result r = parent.empty() ? Db().Query(find, name) : Db().Query(find, name, parent);
    if (!r.empty()) return r[0][0].as<int64_t>();
    return (parent.empty() ? Db().QueryRow(insert, name) : Db().QueryRow(insert, name, parent))[0]
        .as<int64_t>();
  }
  // Sends the CSV as a file in a multipart form. The field name can be changed so that a test can
  // send a form the import finds no file in.
  static HttpResult Upload(const std::string& path, const std::string& content,
                           const std::string& field = "file") {
    httpclient::Multipart m;
    m.AddFile(field, "import.csv", content, "text/csv");
    return SendRaw("POST", path, m.Body(), m.ContentType());
  }
  // Sends the CSV itself as the request body, the other form of upload that the import endpoints
  // accept.
  static HttpResult PostRaw(const std::string& path, const std::string& content) {
    return SendRaw("POST", path, content, "text/csv");
  }
  // Zero stands for the fixture's class, so this helper cannot build a path for class 0.
  std::string StudentsPath(int64_t class_id = 0) const {
    return "/api/v1/org/classes/" + std::to_string(class_id ? class_id : class_id_) +
           "/students/import";
  }
  // Takes a complete statement without parameters that yields a single number.
  static int64_t Count(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }

  int64_t class_id_ = 0;
};

TEST_F(OrgImport, StudentFileRowsAreImportedOneByOne) {
  // A header, a blank line before the third data row, a duplicate and rows lacking keys; each
  // error names its line of the file (the header is line 1).
  const std::string file = std::string(kBOM) +
                           "学号,姓名,身份证号,性别,电话,备注\r\n"
                           "001,  张三 ,,,,\r\n"
                           "002,李四,11010120080101123x,女,13900000000,转入,extra\r\n"
                           "\r\n"
                           "001,重复\r\n"
                           ",王五\r\n"
                           "003,\r\n"
                           ",\r\n";
  HttpResult r = Upload(StudentsPath(), file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":2,"failed":4,"errors":[
      {"line":5,"student_no":"001","error":"student_no already exists in this class"},
      {"line":6,"error":"student_no required"},
      {"line":7,"student_no":"003","error":"name required"},
      {"line":8,"error":"student_no and name required"}]})"));

  // The padded name comes back trimmed, and a row without an ID card number gets no identity.
  pg::Row first = Db().QueryRow(
      "SELECT name, student_identity_id IS NULL FROM org_students WHERE student_no = '001'");
  EXPECT_EQ(first[0].as<std::string>(), "张三");
  EXPECT_TRUE(first[1].as<bool>());
  // The inner join finds a row only if the import linked an identity. The identity holds the
  // number in upper case, so the final "x" of the file is "X" here; the surplus seventh cell of
  // that line did no harm.
  pg::Row second = Db().QueryRow(
      "SELECT s.gender, s.phone, s.remark, i.id_card_no_norm, i.class_name FROM org_students s "
      "JOIN student_identities i ON i.id = s.student_identity_id WHERE s.student_no = '002'");
  EXPECT_EQ(second[0].as<std::string>(), "女");
  EXPECT_EQ(second[1].as<std::string>(), "13900000000");
  EXPECT_EQ(second[2].as<std::string>(), "转入");
  EXPECT_EQ(second[3].as<std::string>(), "11010120080101123X");
  EXPECT_EQ(second[4].as<std::string>(), "1班");
}

TEST_F(OrgImport, StudentFilesRefusedOrFailingEveryRow) {
  struct Case {
    const char* name;
    bool multipart;
    std::string content;
    int status;
    std::string body;  // the whole reply
  };
  const Case cases[] = {
      {"empty raw body", false, "", 400, R"({"error":"empty csv body"})"},
      {"empty file", true, "", 400, R"({"error":"no data rows"})"},
      {"header only", true, "student_no,name\n", 400, R"({"error":"no data rows"})"},
      {"blank lines", false, "\n  \n", 400, R"({"error":"no data rows"})"},
      {"not utf-8", false, "001,\xC0\xAF\n", 400, R"({"error":"csv must be utf-8"})"},
      {"bad quote", false, "001,a\"b\n", 400,
       R"({"error":"parse error on line 1, column 6: bare \" in non-quoted field"})"},
      {"all rows fail", false, "Name,x\n,甲\n", 400,
       R"({"imported":0,"failed":1,"errors":[{"line":2,"error":"student_no required"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult r =
        c.multipart ? Upload(StudentsPath(), c.content) : PostRaw(StudentsPath(), c.content);
    EXPECT_EQ(r.status, c.status);
    // Compared as text, so the order of the keys and the spacing count too.
    EXPECT_EQ(r.body, c.body);
  }
  // A form without the field "file" has no raw body left.
  HttpResult r = Upload(StudentsPath(), "001,甲\n", "upload");
  EXPECT_EQ(r.body, R"({"error":"empty csv body"})");

  // A missing class fails every row; only the first 50 errors are listed.
  std::string many;
  for (int i = 0; i < 60; ++i) many += std::to_string(1000 + i) + ",学生\n";
  r = PostRaw(StudentsPath(999999), many);
  // Nothing was imported and rows failed, which makes the status 400; a single imported row would
  // be enough for 200, as in the test above.
  ASSERT_EQ(r.status, 400) << r.body;
  json result = r.Json();
  EXPECT_EQ(result["imported"], 0);
  EXPECT_EQ(result["failed"], 60);
  ASSERT_EQ(result["errors"].size(), 50u);
  EXPECT_EQ(result["errors"][49],
            json({{"line", 50}, {"student_no", "1049"}, {"error", "class not found"}}));
  EXPECT_EQ(Count("SELECT count(*) FROM org_students"), 0);
}

TEST_F(OrgImport, TeacherFileCountsImportedSkippedAndFailed) {
  const int64_t teacher = Srv().SeedUser("13800000001", "Teach#Pass1", "teacher");
  Srv().SeedUser("13800000009", "View#Pass1", "viewer");
  Chain("机电学院", "机械", "");

  const std::string file = std::string(kBOM) +
                           "手机号,学院,专业,班级,类型,备注\n"
                           "13800000001,信息学院,软件,,主讲,\n"
                           "13800000001,信息学院,软件,1班,班主任,第一学期\n"
                           "13800000001,信息学院,软件,,另一类型,\n"
                           "13800000001,机电学院,,1班\n"
                           "13800000009,信息学院\n"
                           "nobody,信息学院\n"
                           "13800000001,机电学院,软件\n";
  HttpResult r = Upload("/api/v1/org/teacher-assignments/import", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":2,"skipped":1,"failed":4,"errors":[
      {"error":"line 5: major_name required when class_name is set"},
      {"error":"line 6: user is not a teacher: 13800000009"},
      {"error":"line 7: teacher not found: nobody"},
      {"error":"line 8: major not found: 软件"}]})"));
  pg::Row stored = Db().QueryRow(
      "SELECT assignment_type, remark, college_id IS NOT NULL AND major_id IS NOT NULL "
      "FROM teacher_org_assignments WHERE org_class_id = $1",
      class_id_);
  EXPECT_EQ(stored[0].as<std::string>(), "班主任");
  EXPECT_EQ(stored[1].as<std::string>(), "第一学期");
  EXPECT_TRUE(stored[2].as<bool>());
  // One assignment for the major and one for the class; the skipped row left nothing behind.
  EXPECT_EQ(Count("SELECT count(*) FROM teacher_org_assignments WHERE user_id = " +
                  std::to_string(teacher)),
            2);

  // Again: every good row exists already, so nothing fails and the reply is 200.
  r = PostRaw("/api/v1/org/teacher-assignments/import",
              "Username,x\n13800000001,信息学院,软件\n13800000001,信息学院,软件,1班\n");
  EXPECT_EQ(r.status, 200);
  // Without failures the "errors" key is left out. "Username" is accepted as a heading, otherwise
  // that line would count as failed.
  EXPECT_EQ(r.body, R"({"imported":0,"skipped":2,"failed":0})");

  // A header that is not recognised is a data row.
  r = PostRaw("/api/v1/org/teacher-assignments/import", "teacher,college\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      r.body,
      R"({"imported":0,"skipped":0,"failed":1,"errors":[{"error":"line 1: teacher not found: teacher"}]})");
}

TEST_F(OrgImport, TemplatesImportBackWithoutErrors) {
  struct Case {
    std::string template_path, filename, import_path;
    // Header plus sample rows. The value 4 also marks the teacher template in the loop below, so a
    // change to the number of sample rows must be made there as well.
    size_t lines;
  };
  // The student template is served under class 0, which need not exist; its import goes to the
  // fixture's class.
  const Case cases[] = {
      {"/api/v1/org/classes/0/students/import/template", "org_students_import_template.csv",
       StudentsPath(), 3},
      {"/api/v1/org/teacher-assignments/import/template", "teacher_org_assignments_template.csv",
       "/api/v1/org/teacher-assignments/import", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.template_path);
    HttpResult t = Get(c.template_path);
    ASSERT_EQ(t.status, 200);
    EXPECT_EQ(t.headers.Get("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(t.headers.Get("Content-Disposition"), "attachment; filename=\"" + c.filename + "\"");
    EXPECT_NE(t.body.substr(0, 3), kBOM);
    std::vector<csv::Row> rows = csv::ReadAll(t.body);
    ASSERT_EQ(rows.size(), c.lines);
    size_t crlf = 0;
    // Steps over both characters of each match. A count equal to the number of rows means that the
    // last row ends in CRLF too; mere separators would give one less.
    for (size_t at = t.body.find("\r\n"); at != std::string::npos;
         at = t.body.find("\r\n", at + 2)) {
      ++crlf;
    }
    EXPECT_EQ(crlf, c.lines);

    // What the sample rows name must exist for them to import: the teachers and their places.
    for (size_t i = 1; i < rows.size() && c.lines == 4; ++i) {
      const csv::Row& row = rows[i];
      // Sample rows may share a teacher, and the account may exist already, so a conflict is no
      // error.
      Db().Exec("INSERT INTO users (username, role) VALUES ($1, 'teacher') ON CONFLICT DO NOTHING",
                row[0]);
      // An empty major would make Chain() create a major with an empty name, so a dash takes its
      // place. A college and class that exist are found, not made twice.
      Chain(row[1], row[2].empty() ? "—" : row[2], row[3]);
    }
    HttpResult r = Upload(c.import_path, t.body);
    EXPECT_EQ(r.status, 200) << r.body;
    json result = r.Json();
    // Every line but the header must import; a skipped row would fail this check although "failed"
    // stayed 0.
    EXPECT_EQ(result["imported"], c.lines - 1) << r.body;
    EXPECT_EQ(result["failed"], 0) << r.body;
    EXPECT_FALSE(result.contains("errors")) << r.body;
  }
}

}  // namespace
}  // namespace orvella::testing
