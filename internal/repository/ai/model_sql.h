// The read-only run of SQL written by the language model. The text must have been checked first
// (the question service's validator): it runs in a read-only transaction as the role
// orvella_nl_reader, which may SELECT the "nl_" views and nothing else, under a statement
// time-out, through a cursor that fetches at most the row cap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kModelSQLRole[] = "orvella_nl_reader";

struct ModelSQLTable {
  std::vector<std::string> columns;  // names or aliases as the database reports them
  std::vector<std::vector<nlohmann::ordered_json>> rows;  // values by their column's type
};

// At most `max_rows` rows (at least 1) of `sql`; `timeout_ms` not above 0 is 10000. Throws the
// database's error as it comes (pg::SqlError: a refused read, the time-out's cancellation); the
// transaction ends on every way out.
ModelSQLTable RunModelSQL(Store& store, std::string_view sql, int timeout_ms, int max_rows);

}  // namespace orvella::repository
