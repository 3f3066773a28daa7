/*
 * Checks the time and grouping rules of slot generation as plain functions, and the slot counting
 * queries against a database. Instants are written as RFC 3339 text and compared as time points,
 * so one moment may appear with different offsets. The lunch and date rules are read at a fixed
 * +08:00 or at UTC, which keeps their results independent of the machine's zone. The start text
 * test does use the local zone and computes its expected local times there too. The last fixture
 * inserts its own tasks, groups and slots and reads them back through the store.
 */
#include "internal/repository/examplanning/exam_slot_generation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_policy.h"
#include "pkg/text/text.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using TP = std::chrono::system_clock::time_point;

TP At(const std::string& rfc3339) { return text::ParseRFC3339(rfc3339); }

// 28800 seconds east of UTC, matching the offset most of the times below are written with.
const SlotClockZone kBeijing{.offset_seconds = 8 * 3600};

// The boundary is the hour itself: 11:59 stays, 12:00 moves to 13:00. Breaks of 0 and -10 minutes
// leave the slot as it is.
TEST(SlotLunchBreak, PushesSlotsFromTheLunchHourOnlyWhenTheRunStartsBeforeIt) {
  const struct {
    std::string start, slot;
    int minutes, hour;
    std::string want;
  } cases[] = {
      {"2025-06-01T08:00:00+08:00", "2025-06-01T11:00:00+08:00", 60, 12,
       "2025-06-01T11:00:00+08:00"},  // before the hour
      {"2025-06-01T08:00:00+08:00", "2025-06-01T11:59:00+08:00", 60, 12,
       "2025-06-01T11:59:00+08:00"},  // running into it is no push
      {"2025-06-01T08:00:00+08:00", "2025-06-01T12:00:00+08:00", 60, 12,
       "2025-06-01T13:00:00+08:00"},
      {"2025-06-01T08:00:00+08:00", "2025-06-01T15:30:00+08:00", 45, 12,
       "2025-06-01T16:15:00+08:00"},  // once, not accumulated
      {"2025-06-01T12:30:00+08:00", "2025-06-01T14:30:00+08:00", 60, 12,
       "2025-06-01T14:30:00+08:00"},  // the run starts at or after the hour
      {"2025-06-01T08:00:00+08:00", "2025-06-01T13:00:00+08:00", 30, 14,
       "2025-06-01T13:00:00+08:00"},  // another lunch hour
      {"2025-06-01T08:00:00+08:00", "2025-06-01T14:00:00+08:00", 30, 14,
       "2025-06-01T14:30:00+08:00"},
      {"2025-06-01T08:00:00+08:00", "2025-06-01T13:00:00+08:00", 0, 12,
       "2025-06-01T13:00:00+08:00"},  // no break
      {"2025-06-01T08:00:00+08:00", "2025-06-01T13:00:00+08:00", -10, 12,
       "2025-06-01T13:00:00+08:00"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.start + " " + tc.slot);
    EXPECT_EQ(ApplyLunchBreak(At(tc.start), At(tc.slot), tc.minutes, tc.hour, kBeijing),
              At(tc.want));
  }
}

TEST(SlotLunchBreak, ReadsHoursOnTheStartsZone) {
  // 04:00Z is 12:00 in Beijing but 04:00 at UTC.
  const TP start = At("2025-06-01T00:00:00Z");
  const TP slot = At("2025-06-01T04:00:00Z");
  // At +08:00 the run starts at 08:00 and the slot at 12:00, so it moves to 13:00, which is
  // 05:00Z. At UTC the same instants read 00:00 and 04:00, both before the lunch hour.
  EXPECT_EQ(ApplyLunchBreak(start, slot, 60, 12, kBeijing), At("2025-06-01T05:00:00Z"));
  EXPECT_EQ(ApplyLunchBreak(start, slot, 60, 12, SlotClockZone{.offset_seconds = 0}), slot);
}

TEST(SlotSchoolDateRule, MovesToTheMainSchoolsDateKeepingTheClockTime) {
  // For the school with four rules the first two dates do not read, so the third decides and the
  // fourth must not override it.
  const std::vector<SchoolDateRule> rules = {
      {" 二中 ", "2025-06-03"},                          // trimmed on both sides
      {"一中", "2025-02-30"},                            // no such day: passed over
      {"一中", "06/04/2025"},                            // not the written form
      {"一中", " 2025-06-05 "}, {"一中", "2025-06-06"},  // a later rule of the same school
      {"三中", "9999-01-01"},                            // beyond the times a slot may have
  };
  // The quarter second shows whether a rule took effect: a moved slot drops it, an untouched one
  // keeps it.
  const TP slot = At("2025-06-01T09:30:15.250+08:00");
  const struct {
    std::string school;
    std::vector<SchoolDateRule> rules;
    std::string want;
  } cases[] = {
      {"一中", rules, "2025-06-05T09:30:15+08:00"},
      {"二中", rules, "2025-06-03T09:30:15+08:00"},
      {"三中", rules, "2025-06-01T09:30:15.250+08:00"},
      {"四中", rules, "2025-06-01T09:30:15.250+08:00"},
      {"", rules, "2025-06-01T09:30:15.250+08:00"},
      {"一中", {}, "2025-06-01T09:30:15.250+08:00"},
      {"一中 ", rules, "2025-06-01T09:30:15.250+08:00"},  // the school name itself is exact
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.school);
    EXPECT_EQ(ApplySchoolDateRule(slot, tc.school, tc.rules, kBeijing), At(tc.want));
  }
  // The date is the zone's: 23:30 in Beijing is the evening before at UTC.
  EXPECT_EQ(ApplySchoolDateRule(At("2025-06-01T23:30:00+08:00"), "一中", {{"一中", "2025-07-01"}},
                                kBeijing),
            At("2025-07-01T23:30:00+08:00"));
  // At UTC the same instant reads 15:30 on 1 June, so the move keeps 15:30Z rather than 23:30.
  EXPECT_EQ(ApplySchoolDateRule(At("2025-06-01T23:30:00+08:00"), "一中", {{"一中", "2025-07-01"}},
                                SlotClockZone{.offset_seconds = 0}),
            At("2025-07-01T15:30:00Z"));
}

// In the first case the new schools take 10, 20, 10, 20 in turn, and a repeated school uses no
// turn. In the second, group 20 precedes 30 in group order and wins the school both hold, although
// 30 stands first in `held`; the two new schools then take turns 0 and 1, groups 10 and 20.
TEST(HomeSchoolAssignment, GathersEachSchoolInTheGroupThatGotItFirst) {
  const struct {
    std::string name;
    std::vector<int64_t> groups;
    std::vector<GroupHomeSchool> held;
    std::vector<UngroupedCandidate> ungrouped;
    std::vector<int64_t> want;
  } cases[] = {
      {"round robin over new schools",
       {10, 20},
       {},
       {{1, "一中"}, {2, "一中"}, {3, "三中"}, {4, "二中"}, {5, "二中"}, {6, "四中"}},
       {10, 10, 20, 10, 10, 20}},
      {"a school held by a group goes there without turning",
       {10, 20, 30},
       {{30, "一中"}, {20, "一中"}, {20, "二中"}},
       {{1, "一中"}, {2, "三中"}, {3, "二中"}, {4, "五中"}},
       {20, 10, 20, 20}},
      {"empty names gather like any other",
       {10, 20},
       {{20, ""}},
       {{1, ""}, {2, ""}, {3, "一中"}},
       {20, 20, 10}},
      {"holders outside the eligible groups do not count",
       {10, 20},
       {{99, "一中"}},
       {{1, "一中"}, {2, "二中"}},
       {10, 20}},
      {"no eligible group", {}, {}, {{1, "一中"}}, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(AssignGroupsByHomeSchool(tc.groups, tc.held, tc.ungrouped), tc.want);
  }
}

// The instant of a wall-clock reading in the process's local zone.
TP Local(int y, int mo, int d, int h, int mi, int s) {
  // The conversion goes through mktime, not FromCivil, so the expected value does not come from
  // the code being tested.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(SlotStartText, ReadsRFC3339OrALocalDateAndTime) {
  // The refused texts fail at different checks: "9:00:00" leaves 18 characters where 19 are
  // needed, hour 24 is above 23, 2025 has no 29 February, and the slashes fail in ParseDate
  // although length and space fit.
  const struct {
    std::string in;
    bool ok;
    std::optional<TP> want;
  } cases[] = {
      {"", true, std::nullopt},
      {"   ", true, std::nullopt},
      {"2025-06-01T09:00:00+08:00", true, At("2025-06-01T01:00:00Z")},
      {" 2025-06-01T09:00:00Z ", true, At("2025-06-01T09:00:00Z")},
      {"2025-06-01 09:00:00", true, Local(2025, 6, 1, 9, 0, 0)},
      {"2025-12-31 23:59:59.5", true, Local(2025, 12, 31, 23, 59, 59)},
      {"2025-06-01 9:00:00", false, std::nullopt},
      {"2025-06-01 24:00:00", false, std::nullopt},
      {"2025-02-29 09:00:00", false, std::nullopt},
      {"2025-06-01", false, std::nullopt},
      {"2025/06/01 09:00:00", false, std::nullopt},
      {"tomorrow", false, std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.in);
    // Starts with a value, so the blank cases prove that the parser clears it.
    std::optional<TP> got = At("2000-01-01T00:00:00Z");
    EXPECT_EQ(ParseSlotStart(tc.in, got), tc.ok);
    if (tc.ok) {
      EXPECT_EQ(got, tc.want);
    }
  }
}

// Inserts rows with just the columns the counting queries depend on; a slot takes its number as
// given, which lets a test create repeats.
class SlotNumbering : public testing::StoreSuite {
 protected:
  SlotNumbering() : StoreSuite({"exam_tasks"}) {}
  int64_t NewTask() {
    return pool()
        .QueryRow("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id")[0]
        .as<int64_t>();
  }
  int64_t NewGroup(int64_t task) {
    return pool()
        .QueryRow("INSERT INTO exam_groups (exam_task_id, name) VALUES ($1, 'G') RETURNING id",
                  task)[0]
        .as<int64_t>();
  }
  void NewSlot(int64_t task, int64_t group, int no) {
    pool().Exec("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no) VALUES ($1, $2, $3)",
                task, group, no);
  }
};

TEST_F(SlotNumbering, LargestNumberAndGroupCountsAreTheTasksOwn) {
  const int64_t task = NewTask();
  const int64_t a = NewGroup(task);
  const int64_t b = NewGroup(task);
  const int64_t other = NewTask();
  const int64_t c = NewGroup(other);
  EXPECT_EQ(MaxExamSlotNo(store(), task), 0);
  EXPECT_EQ(CountExamSlotsForGroup(store(), task, a), 0);
  NewSlot(task, a, 3);
  NewSlot(task, a, 3);  // numbers may repeat
  NewSlot(task, b, 2);
  NewSlot(other, c, 40);
  // The largest number counts, not the latest: 2 went in after 3, and the other task's 40 must not
  // show up here.
  EXPECT_EQ(MaxExamSlotNo(store(), task), 3);
  EXPECT_EQ(MaxExamSlotNo(store(), other), 40);
  EXPECT_EQ(CountExamSlotsForGroup(store(), task, a), 2);
  EXPECT_EQ(CountExamSlotsForGroup(store(), task, b), 1);
  // Group `a` belongs to the first task. The count needs both IDs to match, so asking for it under
  // the other task finds nothing.
  EXPECT_EQ(CountExamSlotsForGroup(store(), other, a), 0);
}

}  // namespace
}  // namespace orvella::repository
