// The home-school grouping and filter of answer sheets, and the request's two filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/exams/analytics/builder.h"

namespace orvella::examanalytics {
namespace {

using repository::ExamAnalyticsAnswer;

// Seat IDs are positions counted from 1, so an expected list such as {2, 4} names the second and
// fourth entries of the input.
std::vector<ExamAnalyticsAnswer> Sheets(const std::vector<std::string>& home_schools) {
  std::vector<ExamAnalyticsAnswer> out;
  for (size_t i = 0; i < home_schools.size(); ++i) {
    ExamAnalyticsAnswer a;
    a.seat_id = static_cast<int64_t>(i + 1);
    a.home_school_name = home_schools[i];
    out.push_back(a);
  }
  return out;
}

// Two overloads, because grouping gives pointers into the input list while filtering gives copies
// of the sheets.
std::vector<int64_t> Seats(const std::vector<const ExamAnalyticsAnswer*>& sheets) {
  std::vector<int64_t> out;
  for (const auto* a : sheets) out.push_back(a->seat_id);
  return out;
}
std::vector<int64_t> Seats(const std::vector<ExamAnalyticsAnswer>& sheets) {
  std::vector<int64_t> out;
  for (const auto& a : sheets) out.push_back(a.seat_id);
  return out;
}

TEST(HomeSchools, GroupedByTrimmedNameInByteOrder) {
  // Entries 2 and 4 differ only in surrounding blanks and must share a group; 3 and 5 are blank
  // and fall under the name for none.
  const auto sheets = Sheets({"二中", " 一中 ", "", "一中", "\t ", "B中", "二中"});
  const auto groups = GroupAnswersByHomeSchool(sheets);
  // Walking the map yields its keys in order, so this list checks the sorting as well as the
  // names: 一 starts E4 B8, 二 E4 BA and 未 E6.
  std::vector<std::string> names;
  for (const auto& [name, list] : groups) names.push_back(name);
  // byte order of the UTF-8 text: "B" before every Chinese character
  EXPECT_EQ(names, (std::vector<std::string>{"B中", "一中", "二中", "未填写"}));
  EXPECT_EQ(Seats(groups.at("一中")), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(Seats(groups.at("未填写")), (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(Seats(groups.at("二中")), (std::vector<int64_t>{1, 7}));
  EXPECT_TRUE(GroupAnswersByHomeSchool({}).empty());
}

TEST(HomeSchools, FilterKeepsOneNameInOrder) {
  const auto sheets = Sheets({"二中", " 一中 ", "", "一中", "  "});
  struct Case {
    const char* filter;
    std::vector<int64_t> seats;
  };
  // A blank filter keeps all five sheets, whereas "未填写" selects just those without a name. Names
  // are compared whole after trimming, so "一" does not match "一中".
  const std::vector<Case> cases = {
      {"一中", {2, 4}},         {"  一中 ", {2, 4}}, {"未填写", {3, 5}}, {"", {1, 2, 3, 4, 5}},
      {" \t", {1, 2, 3, 4, 5}}, {"三中", {}},        {"一", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(Seats(FilterAnswersByHomeSchool(sheets, c.filter)), c.seats) << c.filter;
  }
}

TEST(AnalyticsRequest, TagIDsKeepNumbersAboveZero) {
  struct Case {
    const char* query;
    std::vector<int64_t> tags;
  };
  // Blanks around a number are accepted, 0 and -1 are dropped like text, and a repeated ID is kept
  // twice, in the order given.
  const std::vector<Case> cases = {
      {"3,x,-1,5", {3, 5}}, {"x", {}}, {"", {}}, {" 7 , 0,8", {7, 8}}, {"2,2", {2, 2}}};
  for (const auto& c : cases) {
    const AnalyticsFilter f = ParseAnalyticsFilter("  一中", c.query);
    EXPECT_EQ(f.tag_ids, c.tags) << c.query;
    EXPECT_EQ(f.home_school_name, "  一中");  // the builder trims it
  }
}

}  // namespace
}  // namespace orvella::examanalytics
