/*
 * Checks the JSON text of a semester built in memory, without a store. The whole string is
 * compared, so a changed key order fails the test just as a wrong value does.
 */
#include "internal/features/roster/semesters/handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/roster/semesters.h"
#include "platform/web/json_writer.h"

namespace orvella::features::roster::semesters {
namespace {

// A semester's days are written as RFC 3339 times at midnight UTC; keys in the record's order.
TEST(SemesterJSON, WritesTheDaysAsTimes) {
  struct Case {
    const char* start;
    const char* end;
    std::string want_start;
    std::string want_end;
  } cases[] = {
      {"2025-09-01", "2026-01-31", "2025-09-01T00:00:00Z", "2026-01-31T00:00:00Z"},
      {"2024-02-29", "2024-02-29", "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"1678-01-01", "2261-12-31", "1678-01-01T00:00:00Z", "2261-12-31T00:00:00Z"},
  };
  for (const auto& c : cases) {
    repository::SchoolSemester s;
    s.id = 12;
    // The outer spaces and the Chinese character must come out as they went in, neither trimmed
    // nor escaped.
    s.name = "  2025 秋 ";
    // The parsed day is dereferenced unchecked, so each day in the table must exist: 2024-02-29
    // does, as 2024 is a leap year.
    s.start_date = *repository::ParseCalendarDay(c.start);
    s.end_date = *repository::ParseCalendarDay(c.end);
    s.is_current = true;
    EXPECT_EQ(web::DumpJSON(ToJSON(s)), R"({"id":12,"name":"  2025 秋 ","start_date":")" +
                                            c.want_start + R"(","end_date":")" + c.want_end +
                                            R"(","is_current":true})")
        << c.start;
  }
}

}  // namespace
}  // namespace orvella::features::roster::semesters
