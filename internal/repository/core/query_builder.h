// Building list queries: optional filters after " WHERE 1=1" and the page's LIMIT/OFFSET, with
// every value bound to its placeholder.
//
//   Filters f;
//   if (!role.empty()) f.Equal("u.role", role);             // " AND u.role = $1"
//   if (!q.empty()) f.Search({"u.username", "u.display_name"}, q);
//   int64_t total = store.pool.QueryRow("SELECT count(*) FROM users u" + f.Where(),
//                                       f.args())[0].as<int64_t>();
//   std::string sql = "SELECT ... FROM users u" + f.Where() + " ORDER BY u.id";
//   pg::Args args = f.args();
//   AppendLimitOffset(sql, args, req);
//   pg::Result rows = store.pool.Query(sql, args);
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/repository/core/paging.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

// SQL that writes a timestamptz column as RFC 3339 text in UTC without fractions ("…Z"); NULL
// stays NULL.
inline std::string SqlRFC3339(const std::string& column) {
  return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
}

// Joins pieces of a statement.
std::string Cat(std::initializer_list<std::string_view> parts);

// The created and updated times of a row as epoch microseconds: "<prefix>created_at" and
// "<prefix>updated_at" through pg::Micros.
std::string TimeColumns(const std::string& prefix);

class Filters {
 public:
  Filters() : where_(" WHERE 1=1") {}

  // " AND <column> = $n"
  template <typename T>
  Filters& Equal(std::string_view column, const T& value) {
    return Condition(std::string(column) + " = ", value);
  }

  // " AND <expression>$n", for conditions other than equality: Condition("e.created_at >= ", t).
  template <typename T>
  Filters& Condition(std::string_view expression, const T& value) {
    int n = args_.Add(value);
    where_ += " AND ";
    where_ += expression;
    where_ += "$" + std::to_string(n);
    return *this;
  }

  // One ILIKE condition on the text wrapped in "%" on both sides; several columns are OR-ed:
  // " AND (a ILIKE $n OR b ILIKE $n)".
  Filters& Search(std::initializer_list<std::string_view> columns, std::string_view text);

  const std::string& Where() const { return where_; }
  const pg::Args& args() const { return args_; }
  pg::Args& args() { return args_; }

 private:
  std::string where_;
  pg::Args args_;
};

// Appends " LIMIT $n OFFSET $m" with the next two placeholder numbers of `args`, bound to the
// page size and the offset. Nothing is appended for an unpaged request. `req` must be normalised.
void AppendLimitOffset(std::string& sql, pg::Args& args, PageReq req);

}  // namespace orvella::repository
