// SQL pieces the upper node's queries share: the restriction to a user's admitted children and
// times bound as epoch microseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvella::repository {

// The condition that `column` (a child's registry id) is one of the children in the bigint[]
// placeholder $n, or any child when that list is empty; in parentheses. A user's jurisdiction
// holds inside the query, so that a row limit counts admitted rows only.
inline std::string AdmittedSQL(const std::string& column, int n) {
  const std::string p = "$" + std::to_string(n) + "::bigint[]";
  return "(cardinality(" + p + ") = 0 OR " + column + " = ANY(" + p + "))";
}

// The timestamptz of the bigint placeholder $n of epoch microseconds (NULL stays NULL).
inline std::string TimeFromMicros(int n) {
  return "('epoch'::timestamptz + $" + std::to_string(n) + "::bigint * interval '1 microsecond')";
}

inline std::optional<int64_t> MicrosOf(
    const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(t->time_since_epoch()).count();
}

}  // namespace orvella::repository
