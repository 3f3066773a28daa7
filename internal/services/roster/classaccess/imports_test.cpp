#include "internal/services/roster/classaccess/imports.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvella::rosterkit {
namespace {

using Rows = std::vector<std::vector<std::string>>;
const std::vector<std::string_view> kStudentHeaders = {"student_no", "学号", "name", "姓名"};

Rows Fields(const std::vector<ImportRow>& rows) {
  Rows out;
  for (const ImportRow& r : rows) out.push_back(r.fields);
  return out;
}

TEST(ParseImportRowsTest, HeaderBlankRowsAndWidth) {
  struct Case {
    std::string data;
    Rows want;
  };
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
    EXPECT_EQ(Fields(ParseImportRows(c.data, kStudentHeaders, 3)), c.want) << c.data;
  }
  // Each row names its line of the file: a header and blank lines count, a record over two
  // lines starts on its first.
  std::vector<int> lines;
  for (const ImportRow& r :
       ParseImportRows("学号,姓名\n\n1,\"甲\n乙\"\n , \n2,丙\n", kStudentHeaders, 3)) {
    lines.push_back(r.line);
  }
  EXPECT_EQ(lines, (std::vector<int>{3, 5, 6}));
}

TEST(ParseImportRowsTest, RefusedFiles) {
  struct Case {
    std::string data, want;
  };
  std::string over_cap;
  for (size_t i = 0; i <= kMaxImportRows; ++i) over_cap += std::to_string(i) + ",a\n";
  const Case cases[] = {
      {over_cap, "too many rows: at most 5000"},
      {"", "no data rows"},
      {"学号,姓名\r\n", "no data rows"},
      {"\n \n", "no data rows"},
      {"1,\xff\xfe\n", "csv must be utf-8"},
      {"1,a\"b\n", "parse error on line 1, column 4: bare \" in non-quoted field"},
  };
  for (const Case& c : cases) {
    try {
      ParseImportRows(c.data, kStudentHeaders, 6);
      ADD_FAILURE() << "accepted " << c.data;
    } catch (const CsvBodyError& e) {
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
    EXPECT_EQ(lines, c.rows + 1);
    Rows rows = Fields(ParseImportRows(c.csv, c.headers, 6));
    ASSERT_EQ(rows.size(), c.rows);
    for (const auto& r : rows) {
      EXPECT_FALSE(r[0].empty());
      EXPECT_FALSE(r[1].empty());
    }
  }
  // Every sample teacher row that names a class names its major and college too.
  for (const auto& r :
       Fields(ParseImportRows(TeacherAssignmentImportTemplateCSV(), {"username"}, 6))) {
    if (!r[3].empty()) {
      EXPECT_FALSE(r[2].empty());
      EXPECT_FALSE(r[1].empty());
    }
  }
}

}  // namespace
}  // namespace orvella::rosterkit
