// Reading result rows into records: the shared readers of times, nullable numbers and texts, and
// the SQL that selects a time in the form they read.
//
//   "SELECT id, " + pg::Micros("created_at") + " FROM users ..."
//   u.created_at = pg::Time(row[1]);            // epoch microseconds → time point
//   u.college_id = pg::Int(row[2]);             // NULL → 0
//   pg::Exec(tx, sql, pg::NullIfZero(major_id));
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pg/result.h"

namespace orvella::pg {

using TimePoint = std::chrono::system_clock::time_point;

// SQL of a timestamptz expression as whole epoch microseconds (bigint); NULL stays NULL.
std::string Micros(std::string_view expression);

// A time point from epoch microseconds.
TimePoint FromMicros(int64_t micros);
// A column selected with Micros: the time, or TimePoint{} (the zero time) for NULL.
TimePoint Time(const Field& f);
std::optional<TimePoint> OptTime(const Field& f);

// Nullable columns: NULL reads as the zero value, or as nullopt.
std::string Text(const Field& f);
std::optional<std::string> OptText(const Field& f);
int64_t Int(const Field& f);
std::optional<int64_t> OptInt(const Field& f);
double Float(const Field& f);
std::optional<double> OptFloat(const Field& f);
bool Bool(const Field& f);

// A PostgreSQL array literal of texts ("{"a","b \"c\""}"), to bind as $n::text[] (or an integer
// array, $n::int[]): one statement for a whole list.
std::string ArrayLiteral(const std::vector<std::string>& items);
// The same for 64-bit integers ("{1,2,3}"), to bind as $n::bigint[].
std::string IntArrayLiteral(const std::vector<int64_t>& items);

// Binds NULL for 0: optional references that callers pass as 0 when absent.
inline std::optional<int64_t> NullIfZero(int64_t v) {
  return v == 0 ? std::nullopt : std::optional<int64_t>(v);
}

}  // namespace orvella::pg
