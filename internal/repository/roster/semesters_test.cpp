#include "internal/repository/roster/semesters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/testdb.h"

namespace orvella::repository {
namespace {

using testing::TestDatabase;
using TimePoint = std::chrono::system_clock::time_point;

TimePoint Day(const char* s) {
  std::optional<TimePoint> t = ParseCalendarDay(s);
  if (!t) throw std::invalid_argument(s);
  return *t;
}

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
    ASSERT_TRUE(t.has_value()) << c.text;
    SchoolSemester s;
    s.start_date = *t;
    EXPECT_EQ(nlohmann::ordered_json(s)["start_date"], c.want);
    EXPECT_EQ(FormatCalendarDay(*t), std::string(c.text));
  }
}

class Semesters : public ::testing::Test {
 protected:
  int64_t CurrentCount() {
    return db_.Pool()
        .QueryRow("SELECT count(*) FROM school_semesters WHERE is_current")[0]
        .as<int64_t>();
  }
  // The ID of the current semester, 0 for none.
  int64_t CurrentID() {
    for (const auto& s : ListSchoolSemesters(store_)) {
      if (s.is_current) return s.id;
    }
    return 0;
  }
  TestDatabase db_;
  Store store_{db_.Pool()};
};

TEST_F(Semesters, StoresAndReadsBackAsGiven) {
  SchoolSemester s =
      CreateSchoolSemester(store_, "  2025 秋 ", Day("2025-09-01"), Day("2026-01-31"), false);
  EXPECT_GT(s.id, 0);
  EXPECT_EQ(nlohmann::ordered_json(GetSchoolSemester(store_, s.id)).dump(),
            R"({"id":)" + std::to_string(s.id) +
                R"(,"name":"  2025 秋 ","start_date":"2025-09-01T00:00:00Z",)"
                R"("end_date":"2026-01-31T00:00:00Z","is_current":false})");

  CreateSchoolSemester(store_, "old", Day("2024-02-20"), Day("2024-07-10"), false);
  CreateSchoolSemester(store_, "new", Day("2026-02-20"), Day("2026-07-10"), false);
  std::vector<std::string> names;
  for (const auto& x : ListSchoolSemesters(store_)) names.push_back(x.name);
  EXPECT_EQ(names, (std::vector<std::string>{"new", "  2025 秋 ", "old"}));

  SchoolSemester u =
      UpdateSchoolSemester(store_, s.id, "renamed", Day("2025-08-25"), Day("2025-08-25"));
  EXPECT_EQ(u.name, "renamed");
  EXPECT_EQ(FormatCalendarDay(u.start_date), "2025-08-25");
  EXPECT_EQ(FormatCalendarDay(GetSchoolSemester(store_, s.id).end_date), "2025-08-25");
}

TEST_F(Semesters, UnknownIDsAreNotFound) {
  EXPECT_THROW(GetSchoolSemester(store_, 424242), NotFound);
  EXPECT_THROW(UpdateSchoolSemester(store_, 424242, "x", Day("2025-01-01"), Day("2025-01-02")),
               NotFound);
  EXPECT_THROW(SetCurrentSchoolSemester(store_, 0), NotFound);
  EXPECT_THROW(DeleteSchoolSemester(store_, -1), NotFound);
}

TEST_F(Semesters, CurrentMarkMovesOnlyThroughCreateAndSetCurrent) {
  const TimePoint d1 = Day("2025-01-01"), d2 = Day("2025-06-30");
  int64_t a = CreateSchoolSemester(store_, "a", d1, d2, true).id;
  EXPECT_EQ(CurrentID(), a);

  int64_t b = CreateSchoolSemester(store_, "b", d1, d2, false).id;
  EXPECT_EQ(CurrentID(), a);  // created without the flag: the mark stays

  SchoolSemester c = CreateSchoolSemester(store_, "c", d1, d2, true);
  EXPECT_TRUE(c.is_current);
  EXPECT_EQ(CurrentID(), c.id);
  EXPECT_EQ(CurrentCount(), 1);

  UpdateSchoolSemester(store_, b, "b2", d1, d2);  // updates never move the mark
  EXPECT_FALSE(GetSchoolSemester(store_, b).is_current);
  EXPECT_TRUE(UpdateSchoolSemester(store_, c.id, "c2", d1, d2).is_current);

  EXPECT_TRUE(SetCurrentSchoolSemester(store_, b).is_current);
  EXPECT_EQ(CurrentID(), b);
  EXPECT_EQ(CurrentCount(), 1);
  EXPECT_TRUE(SetCurrentSchoolSemester(store_, b).is_current);  // again: still the one

  EXPECT_THROW(SetCurrentSchoolSemester(store_, b + c.id + 1000), NotFound);
  EXPECT_EQ(CurrentID(), b);  // the failed move rolled back

  DeleteSchoolSemester(store_, b);
  EXPECT_EQ(CurrentCount(), 0);
  CreateSchoolSemester(store_, "d", d1, d2, false);
  EXPECT_EQ(CurrentCount(), 0);
  SetCurrentSchoolSemester(store_, a);
  EXPECT_EQ(CurrentID(), a);
}

// Moves of the mark from many connections at once all succeed and leave exactly one current
// semester: each move waits for the one before it instead of tripping over its new mark.
TEST_F(Semesters, ConcurrentMovesKeepExactlyOneCurrent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  std::vector<int64_t> ids;
  for (int i = 0; i < kThreads; ++i) {
    ids.push_back(CreateSchoolSemester(store_, "s" + std::to_string(i), Day("2025-01-01"),
                                       Day("2025-06-30"), false)
                      .id);
  }
  std::atomic<int> failures{0};
  std::string first_error;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          if (i % 5 == 4) {
            CreateSchoolSemester(store_, "c", Day("2025-01-01"), Day("2025-06-30"), true);
          } else {
            SetCurrentSchoolSemester(store_, ids[(t + i) % kThreads]);
          }
        } catch (const std::exception& e) {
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
