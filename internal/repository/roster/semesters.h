// The school's semesters: named ranges of calendar days, at most one of them current.
//
// Days travel as instants at midnight UTC of the calendar day. "Current" moves only through
// CreateSchoolSemester with `current` and SetCurrentSchoolSemester; both clear the old mark and
// set the new one in one transaction that first locks the table against the other writers, so
// two concurrent moves run one after the other and a unique index backs the rule up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SchoolSemester {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  TimePoint start_date;  // first day, midnight UTC
  TimePoint end_date;    // last day, midnight UTC
  bool is_current = false;
};

// A calendar day written YYYY-MM-DD (a real day of the month, in the years 1678 to 2261 that the
// clock's instants can hold), as midnight UTC of that day; nothing for any other text.
std::optional<std::chrono::system_clock::time_point> ParseCalendarDay(std::string_view s);
// The calendar day (UTC) of an instant as YYYY-MM-DD.
std::string FormatCalendarDay(std::chrono::system_clock::time_point t);

// Throws NotFound.
SchoolSemester GetSchoolSemester(Store& store, int64_t id);
// Every semester, latest start date first.
std::vector<SchoolSemester> ListSchoolSemesters(Store& store);
// Inserts the semester (the name as given); with `current` every other semester first loses the
// mark, in the same transaction. Returns the row as stored.
SchoolSemester CreateSchoolSemester(Store& store, const std::string& name,
                                    std::chrono::system_clock::time_point start_date,
                                    std::chrono::system_clock::time_point end_date, bool current);
// Changes name and dates only (never the current mark). Throws NotFound.
SchoolSemester UpdateSchoolSemester(Store& store, int64_t id, const std::string& name,
                                    std::chrono::system_clock::time_point start_date,
                                    std::chrono::system_clock::time_point end_date);
// Makes the semester the only current one. Throws NotFound, leaving the old mark in place.
SchoolSemester SetCurrentSchoolSemester(Store& store, int64_t id);
// Throws NotFound. Deleting the current semester leaves none current.
void DeleteSchoolSemester(Store& store, int64_t id);

// The name of the current semester; empty when there is none or it cannot be read.
std::string GetCurrentSemesterName(Store& store);

}  // namespace orvella::repository
