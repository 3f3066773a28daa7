/*
 * Runs ParseExamCSV over a table of small files, then checks which files it refuses and how
 * Positional resizes a record. The parsing cases share kColumns, so rows under a header are
 * expected with three cells in that order, while rows without one keep the file's own cell count.
 */
#include "internal/services/exams/forms/csv_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::examkit {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// student_no does not mark a header, which lets a case show that a first record naming only that
// column is read as data.
const std::vector<CsvColumn> kColumns = {
    {"group_name", {"分组", "组名"}, true},
    {"seat_no", {"座位", "考位"}, true},
    {"student_no", {"学号"}, false},
};

struct ParseCase {
  const char* name;
  std::string data;
  bool header;
  Rows rows;
  std::vector<int> lines;  // of the rows in the file
};

TEST(ExamCsvKit, ParsesHeaderAndPositionalFiles) {
  const std::vector<ParseCase> cases = {
      {"english header", "group_name,seat_no\nA, 01 \n", true, {{"A", "01", ""}}, {2}},
      {"chinese aliases, any order, case",
       "学号,考位,GROUP_NAME\n2024,02,B\n",
       true,
       {{"B", "02", "2024"}},
       {2}},
      {"rightmost of two cells wins", "分组,seat_no,组名\nx,1,y\n", true, {{"y", "1", ""}}, {2}},
      {"short record reads empty",
       "group_name,seat_no,student_no\nA\n",
       true,
       {{"A", "", ""}},
       {2}},
      {"only a non-marking column is no header",
       "学号,foo\n1,2,3\n",
       false,
       {{"学号", "foo"}, {"1", "2", "3"}},
       {1, 2}},
      {"blank records skipped",
       "A,1\n\n  \n,\nB,2\n",
       false,
       {{"A", "1"}, {"", ""}, {"B", "2"}},
       {1, 4, 5}},
      {"byte-order mark stays in the first cell",
       "\xEF\xBB\xBFgroup_name,seat_no\nA,1\n",
       true,
       {{"", "1", ""}},
       {2}},
      {"quoted field over two lines",
       "group_name,seat_no\n\"A,\nB\",1\nC,2\n",
       true,
       {{"A,\nB", "1", ""}, {"C", "2", ""}},
       {2, 4}},
      {"nothing", "", false, {}, {}},
  };
  for (const ParseCase& tc : cases) {
    const ParsedCSV got = ParseExamCSV(tc.data, kColumns);
    EXPECT_EQ(got.has_header, tc.header) << tc.name;
    // ParsedRow has no equality operator, so cells and lines are gathered into plain vectors that
    // EXPECT_EQ can compare.
    Rows rows;
    std::vector<int> lines;
    for (const ParsedRow& r : got.rows) {
      rows.push_back(r.cells);
      lines.push_back(r.line);
    }
    EXPECT_EQ(rows, tc.rows) << tc.name;
    EXPECT_EQ(lines, tc.lines) << tc.name;
  }
}

TEST(ExamCsvKit, RefusesBadFiles) {
  try {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8.
    ParseExamCSV("a,\xff\xfe\n", kColumns);
    FAIL() << "no error";
  } catch (const CsvFileError& e) {
    EXPECT_STREQ(e.what(), "csv must be utf-8");
  }
  // Strict quoting refuses a quote that appears inside an unquoted field.
  EXPECT_THROW(ParseExamCSV("a,b\"c\n", kColumns), CsvFileError);
}

TEST(ExamCsvKit, PositionalPadsAndCuts) {
  EXPECT_EQ(Positional({"a"}, 3), (std::vector<std::string>{"a", "", ""}));
  EXPECT_EQ(Positional({"a", "b", "c", "d"}, 2), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace orvella::examkit
