/*
 * Exercises the semester functions against the school_semesters table, after a table of plain
 * parsing cases that needs no store. Day turns literal dates into instants, and the fixture's two
 * helpers watch the current mark from different sides: one tells which semester holds it, the
 * other how many do. The store tests go from plain storage through missing IDs and a long sequence
 * of mark moves to many threads moving the mark at once. In the sequence each step starts from the
 * mark the step before left, so its order matters.
 */
#include "internal/repository/roster/semesters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pkg/text/text.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// A mistyped literal throws here, naming the text, so it can't be taken for a failure of the
// function under test.
TimePoint Day(const char* s) {
  std::optional<TimePoint> t = ParseCalendarDay(s);
  if (!t) throw std::invalid_argument(s);
  return *t;
}

// The refused texts fail at different checks. "2025-9-01" has nine characters, "2025/09/01" has
// ten but no dashes, "+025-09-01" has the right length and dashes and falls only to the digit
// check, and "2025-02-30" is well formed but no real day.
TEST(CalendarDay, ParsesOnlyRealDaysInTheShortForm) {
  struct Case {
    const char* text;
    const char* want;  // the RFC 3339 form, or nullptr when refused
  } cases[] = {
      {"2025-09-01", "2025-09-01T00:00:00Z"},
      {"2024-02-29", "2024-02-29T00:00:00Z"},
      {"1678-01-01", "1678-01-01T00:00:00Z"},
      {"2261-12-31", "2261-12-31T00:00:00Z"},
      {"1677-12-31", nullptr},  // beyond the clock's range
      {"2262-01-01", nullptr},
      {"2023-02-29", nullptr},
      {"2025-02-30", nullptr},
      {"2025-04-31", nullptr},
      {"2025-13-01", nullptr},
      {"2025-00-10", nullptr},
      {"0000-01-01", nullptr},
      {"2025-9-01", nullptr},
      {"2025/09/01", nullptr},
      {" 2025-09-01", nullptr},
      {"2025-09-01T00:00:00Z", nullptr},
      {"+025-09-01", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<TimePoint> t = ParseCalendarDay(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(t.has_value()) << c.text;
      continue;
    }
    // ASSERT ends the test here, because the next lines dereference the optional.
    ASSERT_TRUE(t.has_value()) << c.text;
    // The RFC 3339 form shows the time of day as well, so an instant off midnight would fail here
    // even though FormatCalendarDay would still print the right day.
    EXPECT_EQ(text::FormatRFC3339(*t), c.want);
    EXPECT_EQ(FormatCalendarDay(*t), std::string(c.text));
  }
}

class Semesters : public testing::StoreSuite {
 protected:
  Semesters() : StoreSuite({"school_semesters"}) {}
  // Counts in SQL because CurrentID stops at the first marked row and would not notice a second
  // one.
  int64_t CurrentCount() {
    return pool()
        .QueryRow("SELECT count(*) FROM school_semesters WHERE is_current")[0]
        .as<int64_t>();
  }
  // The ID of the current semester, 0 for none.
  int64_t CurrentID() {
    for (const auto& s : ListSchoolSemesters(store())) {
      if (s.is_current) return s.id;
    }
    return 0;
  }
};

TEST_F(Semesters, StoresAndReadsBackAsGiven) {
  SchoolSemester s =
      CreateSchoolSemester(store(), "  2025 秋 ", Day("2025-09-01"), Day("2026-01-31"), false);
  EXPECT_GT(s.id, 0);
  SchoolSemester got = GetSchoolSemester(store(), s.id);
  EXPECT_EQ(got.id, s.id);
  // The outer spaces and the non-ASCII character must survive: nothing trims the name on its way
  // in or out.
  EXPECT_EQ(got.name, "  2025 秋 ");
  EXPECT_EQ(text::FormatRFC3339(got.start_date), "2025-09-01T00:00:00Z");
  EXPECT_EQ(text::FormatRFC3339(got.end_date), "2026-01-31T00:00:00Z");
  EXPECT_FALSE(got.is_current);

  CreateSchoolSemester(store(), "old", Day("2024-02-20"), Day("2024-07-10"), false);
  CreateSchoolSemester(store(), "new", Day("2026-02-20"), Day("2026-07-10"), false);
  std::vector<std::string> names;
  for (const auto& x : ListSchoolSemesters(store())) names.push_back(x.name);
  // The insertion order was 2025, 2024, 2026, so this order can only come from the sort by start
  // date.
  EXPECT_EQ(names, (std::vector<std::string>{"new", "  2025 秋 ", "old"}));

  // Start and end are the same day: a semester of one day is accepted.
  SchoolSemester u =
      UpdateSchoolSemester(store(), s.id, "renamed", Day("2025-08-25"), Day("2025-08-25"));
  EXPECT_EQ(u.name, "renamed");
  EXPECT_EQ(FormatCalendarDay(u.start_date), "2025-08-25");
  EXPECT_EQ(FormatCalendarDay(GetSchoolSemester(store(), s.id).end_date), "2025-08-25");
}

// The first and last days the clock can hold, and a leap day, come back as the same days.
TEST_F(Semesters, DaysReadBackWholeAtTheEndsOfTheRange) {
  struct Case {
    const char* start;
    const char* end;
  } cases[] = {{"1678-01-01", "2261-12-31"}, {"2024-02-29", "2024-03-01"}};
  for (const auto& c : cases) {
    int64_t id = CreateSchoolSemester(store(), "x", Day(c.start), Day(c.end), false).id;
    SchoolSemester got = GetSchoolSemester(store(), id);
    EXPECT_EQ(got.start_date, Day(c.start)) << c.start;
    EXPECT_EQ(got.end_date, Day(c.end)) << c.end;
  }
}

// An empty name also stands for a failed read, so the two empty results prove little alone; the
// last expectation shows that the query works.
TEST_F(Semesters, TheCurrentSemesterNamesTheUpperReport) {
  EXPECT_EQ(GetCurrentSemesterName(store()), "");
  CreateSchoolSemester(store(), "2025 秋", Day("2025-09-01"), Day("2026-01-31"), false);
  EXPECT_EQ(GetCurrentSemesterName(store()), "");
  CreateSchoolSemester(store(), "2026 春", Day("2026-02-20"), Day("2026-07-10"), true);
  EXPECT_EQ(GetCurrentSemesterName(store()), "2026 春");
}

TEST_F(Semesters, UnknownIDsAreNotFound) {
  EXPECT_THROW(GetSchoolSemester(store(), 424242), NotFound);
  EXPECT_THROW(UpdateSchoolSemester(store(), 424242, "x", Day("2025-01-01"), Day("2025-01-02")),
               NotFound);
  // The old mark is cleared before the missing row is noticed, so this throw comes from inside the
  // transaction.
  EXPECT_THROW(SetCurrentSchoolSemester(store(), 0), NotFound);
  EXPECT_THROW(DeleteSchoolSemester(store(), -1), NotFound);
}

// All semesters share the same dates, so nothing but the mark tells which one is current.
TEST_F(Semesters, CurrentMarkMovesOnlyThroughCreateAndSetCurrent) {
  const TimePoint d1 = Day("2025-01-01"), d2 = Day("2025-06-30");
  int64_t a = CreateSchoolSemester(store(), "a", d1, d2, true).id;
  EXPECT_EQ(CurrentID(), a);

  int64_t b = CreateSchoolSemester(store(), "b", d1, d2, false).id;
  EXPECT_EQ(CurrentID(), a);  // created without the flag: the mark stays

  SchoolSemester c = CreateSchoolSemester(store(), "c", d1, d2, true);
  EXPECT_TRUE(c.is_current);
  EXPECT_EQ(CurrentID(), c.id);
  EXPECT_EQ(CurrentCount(), 1);

  UpdateSchoolSemester(store(), b, "b2", d1, d2);  // updates never move the mark
  EXPECT_FALSE(GetSchoolSemester(store(), b).is_current);
  // The returned row still carries the mark, since the update does not write is_current.
  EXPECT_TRUE(UpdateSchoolSemester(store(), c.id, "c2", d1, d2).is_current);

  EXPECT_TRUE(SetCurrentSchoolSemester(store(), b).is_current);
  EXPECT_EQ(CurrentID(), b);
  EXPECT_EQ(CurrentCount(), 1);
  // The move first strips b's own mark and then sets it again within one transaction, so repeating
  // it is harmless.
  EXPECT_TRUE(SetCurrentSchoolSemester(store(), b).is_current);  // again: still the one

  // The sum is larger than either ID it is built from, which makes it an ID no semester here has.
  EXPECT_THROW(SetCurrentSchoolSemester(store(), b + c.id + 1000), NotFound);
  EXPECT_EQ(CurrentID(), b);  // the failed move rolled back

  DeleteSchoolSemester(store(), b);
  EXPECT_EQ(CurrentCount(), 0);
  CreateSchoolSemester(store(), "d", d1, d2, false);
  EXPECT_EQ(CurrentCount(), 0);
  // Semester a lost its mark when c was created; here it gets it back while no other row holds
  // one.
  SetCurrentSchoolSemester(store(), a);
  EXPECT_EQ(CurrentID(), a);
}

// Moves of the mark from many connections at once all succeed and leave exactly one current
// semester: each move waits for the one before it instead of tripping over its new mark.
TEST_F(Semesters, ConcurrentMovesKeepExactlyOneCurrent) {
  // Eight threads of 15 rounds make 120 moves: 24 through create and 96 through set-current.
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  std::vector<int64_t> ids;
  for (int i = 0; i < kThreads; ++i) {
    ids.push_back(CreateSchoolSemester(store(), "s" + std::to_string(i), Day("2025-01-01"),
                                       Day("2025-06-30"), false)
                      .id);
  }
  std::atomic<int> failures{0};
  std::string first_error;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and outlives them thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          // True in rounds 4, 9 and 14, so both ways of moving the mark compete with each other.
          if (i % 5 == 4) {
            CreateSchoolSemester(store(), "c", Day("2025-01-01"), Day("2025-06-30"), true);
          } else {
            // In the same round the threads aim at different rows: in round 6 thread 3 takes
            // ids[1] and thread 4 takes ids[2].
            SetCurrentSchoolSemester(store(), ids[(t + i) % kThreads]);
          }
        } catch (const std::exception& e) {
          // The increment yields the old count, so just one thread sees 0 and stores its message;
          // an exception leaving the thread would end the process.
          if (failures++ == 0) {
            std::lock_guard<std::mutex> lock(mu);
            first_error = e.what();
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << first_error;
  EXPECT_EQ(CurrentCount(), 1);
}

}  // namespace
}  // namespace orvella::repository
