/*
 * Checks the two lenient readers of a task's stored settings through tables of input and expected
 * result. The first test covers the schedule policy JSON, from text that is no JSON to single
 * values of the wrong type, and the second covers the admission mode names.
 */
#include "internal/repository/examplanning/exam_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::repository {
namespace {

// The cases rest on one rule: a bad value affects its own key and no other. An interval of "60" in
// quotes stays 0 while the lunch break of 45 beside it is read.
TEST(SchedulePolicyRead, ReadsTheStoredKeysLeniently) {
  // Each case gives the stored text, then the interval, lunch break, lunch hour and duration, the
  // same-school flag and the rules as pairs of school name and date. The expected lunch hour is 12
  // wherever the text gives no usable one.
  const struct {
    std::string stored;
    int interval, lunch, lunch_hour, duration;
    bool same_school;
    std::vector<std::pair<std::string, std::string>> rules;
  } cases[] = {
      {"", 0, 0, 12, 0, false, {}},
      {"not json", 0, 0, 12, 0, false, {}},
      {"[1, 2]", 0, 0, 12, 0, false, {}},
      {"null", 0, 0, 12, 0, false, {}},
      {"{}", 0, 0, 12, 0, false, {}},
      {R"({"interval_minutes": 50, "lunch_break_minutes": 60, "lunch_after_hour": 13,
           "duration_minutes": 40, "same_home_school": true,
           "school_date_rules": [{"home_school_name": "一中", "date": "2025-06-02"}]})",
       50,
       60,
       13,
       40,
       true,
       {{"一中", "2025-06-02"}}},
      // A lunch hour of 0 or below reads as 12.
      {R"({"lunch_after_hour": 0})", 0, 0, 12, 0, false, {}},
      {R"({"lunch_after_hour": -3, "lunch_break_minutes": 30})", 0, 30, 12, 0, false, {}},
      // A value of the wrong type stays zero; the other keys are still read.
      {R"({"interval_minutes": "60", "lunch_break_minutes": 45})", 0, 45, 12, 0, false, {}},
      {R"({"interval_minutes": 60.5, "same_home_school": "yes", "duration_minutes": 30})",
       0,
       0,
       12,
       30,
       false,
       {}},
      {R"({"interval_minutes": 99999999999, "lunch_after_hour": 11})", 0, 0, 11, 0, false, {}},
      {R"({"school_date_rules": "2025-06-02", "interval_minutes": 20})", 20, 0, 12, 0, false, {}},
      // Within a rule, each key on its own; a rule that is no object reads as empty.
      {R"({"school_date_rules": [{"home_school_name": 7, "date": "2025-06-03"}, "x"]})",
       0,
       0,
       12,
       0,
       false,
       {{"", "2025-06-03"}, {"", ""}}},
      {R"({"interval_minutes": null, "same_home_school": null})", 0, 0, 12, 0, false, {}},
  };
  for (const auto& tc : cases) {
    // Adds the stored text to a failure message, since the cases share the same assertion lines.
    SCOPED_TRACE(tc.stored);
    const SchedulePolicy p = ParseSchedulePolicy(tc.stored);
    EXPECT_EQ(p.interval_minutes, tc.interval);
    EXPECT_EQ(p.lunch_break_minutes, tc.lunch);
    EXPECT_EQ(p.lunch_after_hour, tc.lunch_hour);
    EXPECT_EQ(p.duration_minutes, tc.duration);
    EXPECT_EQ(p.same_home_school, tc.same_school);
    // An ASSERT and not an EXPECT, because the loop below indexes the parsed rules by the expected
    // count and would run past the end of a shorter list.
    ASSERT_EQ(p.school_date_rules.size(), tc.rules.size());
    for (size_t i = 0; i < tc.rules.size(); ++i) {
      EXPECT_EQ(p.school_date_rules[i].home_school_name, tc.rules[i].first);
      EXPECT_EQ(p.school_date_rules[i].date, tc.rules[i].second);
    }
  }
}

// Trimming happens before the comparison, and the comparison takes the whole name: " continuous\t"
// is known, "continuous mode" is not.
TEST(AdmissionModeNormalise, KnownModesStayAndTheRestArePreplanned) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"onsite_room", "onsite_room"},
      {"onsite_central", "onsite_central"},
      {"walkin_start", "walkin_start"},
      {" continuous\t", "continuous"},
      {"\u3000onsite_room\u3000", "onsite_room"},  // Unicode blanks are trimmed too
      {"Walkin_Start", "preplanned"},              // case counts
      {"onsite", "preplanned"},
      {"preplanned", "preplanned"},
      {"", "preplanned"},
      {"continuous mode", "preplanned"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(NormalizeAdmissionMode(tc.in), tc.out) << tc.in;
  }
}

}  // namespace
}  // namespace orvella::repository
