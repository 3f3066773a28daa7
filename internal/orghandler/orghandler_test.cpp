/*
 * Checks the CSV import parser, the import templates and the JSON reply forms on in-memory values,
 * without a store. The parser is tested first on accepted and refused text; the template tests
 * then rely on it by reading each template back as an import would. The reply tests compare whole
 * key lists, so a renamed, reordered or added key fails them.
 */
#include "internal/orghandler/orghandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/orghandler/common.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teacher_org.h"

namespace orvella::orghandler {
namespace {

using Rows = std::vector<std::vector<std::string>>;
// Holds the names that mark a first record as a header, in both languages. The parser is given
// this list and drops the first record when it matches.
const std::vector<std::string_view> kStudentHeaders = {"student_no", "学号", "name", "姓名"};

TEST(ParseImportRowsTest, HeaderBlankRowsAndWidth) {
  struct Case {
    std::string data;
    Rows want;
  };
  // The second case shows that header names match despite spaces and letter case: " Student_NO "
  // is recognised, its record is dropped, and "1,甲" is padded to the width of 3 with an empty
  // cell.
  const Case cases[] = {
      {"学号,姓名\r\n1,甲\r\n", {{"1", "甲", ""}}},
      {" Student_NO ,x\n1,甲\n", {{"1", "甲", ""}}},
      {"\xEF\xBB\xBFstudent_no,name\n1,甲\n", {{"1", "甲", ""}}},  // byte-order mark dropped
      {"1,  甲 ,a,b,c\n", {{"1", "甲", "a"}}},                     // cut to the width
      // A record of two blank fields is a row; one blank field is not.
      {"1,甲\n , \n\n   \n2\n", {{"1", "甲", ""}, {"", "", ""}, {"2", "", ""}}},
      {"x,学号\n学号,y\n", {{"x", "学号", ""}, {"学号", "y", ""}}},  // only the first record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::ParseImportRows(c.data, kStudentHeaders, 3), c.want) << c.data;
  }
}

TEST(ParseImportRowsTest, RefusedFiles) {
  struct Case {
    std::string data, want;
  };
  // In the last case the bare quote is the fourth character of the line, after "1", "," and "a",
  // so columns count from 1.
  const Case cases[] = {
      {"", "no data rows"},
      {"学号,姓名\r\n", "no data rows"},
      {"\n \n", "no data rows"},
      {"1,\xff\xfe\n", "csv must be utf-8"},
      {"1,a\"b\n", "parse error on line 1, column 4: bare \" in non-quoted field"},
  };
  for (const Case& c : cases) {
    try {
      detail::ParseImportRows(c.data, kStudentHeaders, 6);
      // Without this, a file that is wrongly accepted would pass the test, since no exception
      // means no comparison.
      ADD_FAILURE() << "accepted " << c.data;
    } catch (const detail::CsvBodyError& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
}

TEST(TemplatesTest, CrLfLinesWithoutBOMThatParseBackAsData) {
  struct Case {
    std::string csv;
    std::vector<std::string_view> headers;
    size_t rows;
  };
  const Case cases[] = {
      {StudentImportTemplateCSV(), kStudentHeaders, 2},
      {TeacherAssignmentImportTemplateCSV(), {"username", "用户名", "手机号", "账号"}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(c.csv.substr(c.csv.size() - 2), "\r\n");
    size_t lines = 0;
    for (size_t i = 0; i < c.csv.size(); ++i) {
      if (c.csv[i] == '\n') {
        ++lines;
        EXPECT_EQ(c.csv[i - 1], '\r');
      }
    }
    // One line more than the data rows, for the header: the student template has 2 rows and so 3
    // lines.
    EXPECT_EQ(lines, c.rows + 1);
    Rows rows = detail::ParseImportRows(c.csv, c.headers, 6);
    // Parsing back must drop the header. If the template's header no longer matched the list, the
    // count would be one too high.
    ASSERT_EQ(rows.size(), c.rows);
    for (const auto& r : rows) {
      EXPECT_FALSE(r[0].empty());
      EXPECT_FALSE(r[1].empty());
    }
  }
  // Every sample teacher row that names a class names its major and college too.
  for (const auto& r : detail::ParseImportRows(TeacherAssignmentImportTemplateCSV(), {"username"}, 6)) {
    if (!r[3].empty()) {
      EXPECT_FALSE(r[2].empty());
      EXPECT_FALSE(r[1].empty());
    }
  }
}

TEST(ReplyFormsTest, KeyOrderAndOmissions) {
  repository::OrgStudentListItem item;
  item.student.id = 3;
  item.student.org_class_id = 4;
  item.student.student_no = "001";
  item.class_name = "1班";
  // The reply type keeps keys in insertion order, so walking it yields the order that clients see.
  auto keys_of = [](const web::ojson& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
  };
  std::vector<std::string> keys = keys_of(OrgStudentListItemJSON(item));
  // The list has no "student_identity_id" because it is unset here, while unset texts such as
  // "grade" still keep their keys. Setting it to 9 below makes the key appear.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "org_class_id", "student_no", "name",
                                            "id_card_no", "gender", "phone", "remark",
                                            "is_active", "created_at", "updated_at", "class_name",
                                            "grade", "major_id", "major_name", "college_id",
                                            "college_name"}));
  item.student.student_identity_id = 9;
  EXPECT_EQ(OrgStudentJSON(item.student)["student_identity_id"], 9);

  repository::TeacherOrgAssignment a;
  a.id = 1;
  a.user_id = 2;
  a.major_id = 5;
  a.major_name = "软件";
  EXPECT_EQ(keys_of(TeacherOrgAssignmentJSON(a)), (std::vector<std::string>{"id", "user_id", "username", "display_name",
                                            "subject", "role", "major_id", "major_name",
                                            "assignment_type", "remark", "created_at",
                                            "updated_at"}));
}

}  // namespace
}  // namespace orvella::orghandler
