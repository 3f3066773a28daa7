// The one road from model-written SQL to the database: ValidateSQL decides whether the text may
// run (one SELECT over the catalogue's "nl_" views, checked on the PostgreSQL parser's tree) and
// caps its rows; SQLExecutor runs the checked text read-only as the reader login with a statement
// time-out, a row cap and a bound on the row text.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/ai/model_sql.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

// A text ValidateSQL refuses: what() is one of "empty sql", "multiple statements not allowed",
// "only SELECT allowed", "forbidden keyword in sql", "query must reference nl_* views",
// "forbidden table reference", or the parser's message for text that does not parse.
class SQLRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text to run: trimmed, with " LIMIT <cap>" appended (trailing ";" dropped) when it has no
// LIMIT anywhere; a cap not above 0 is 500. Throws SQLRefused.
std::string ValidateSQL(std::string_view sql, int max_rows);

// A per-student view swapped for the class summary view where the query averages.
std::string PreferSummaryViews(std::string_view sql);

bool StringsContainsIgnoreCase(std::string_view s, std::string_view part);
// The first case-insensitive occurrence of `old_name` replaced by `new_name`.
std::string ReplaceIgnoreCase(std::string_view s, std::string_view old_name,
                              std::string_view new_name);

struct SQLExecutor {
  const repository::ModelSQLReader& reader;
  int64_t user_id = 0;     // the asking user: one run at a time each
  int timeout_ms = 10000;  // not above 0: 10000
  int max_rows = 500;      // not above 0: 500
  bool use_summary = false;

  // The table of the checked text: columns, rows, row_count, truncated (row_count reached the
  // cap, or reading stopped at the row text bound), sql as run, execution_ms. Throws SQLRefused,
  // repository::ModelSQLBusy or ModelSQLUnavailable, or the database's error (pg::SqlError) as
  // it comes.
  Result Execute(std::string_view sql) const;
};

}  // namespace orvella::nlquery
