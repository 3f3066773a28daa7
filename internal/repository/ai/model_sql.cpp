#include "internal/repository/ai/model_sql.h"

#include <algorithm>

#include "platform/pg/pg.h"
#include "platform/pg/values.h"

namespace orvella::repository {

ModelSQLTable RunModelSQL(Store& store, std::string_view sql, int timeout_ms, int max_rows) {
  const int timeout = timeout_ms > 0 ? timeout_ms : 10000;
  const int cap = std::max(max_rows, 1);
  return store.pool.WithReadOnlyTx([&](pg::ReadOnlyWork& tx) {
    tx.exec_unprepared("SET LOCAL statement_timeout = '" + std::to_string(timeout) + "ms'");
    tx.exec_unprepared(std::string("SET LOCAL ROLE ") + kModelSQLRole);
    pg::Cursor cursor(tx, "nl_model_sql", sql);
    const pg::Result r = cursor.Fetch(cap);
    ModelSQLTable out;
    out.columns.reserve(r.columns());
    for (size_t c = 0; c < r.columns(); ++c) out.columns.emplace_back(r.column_name(int(c)));
    out.rows.reserve(r.size());
    for (const pg::Row& row : r) {
      std::vector<nlohmann::ordered_json> cells;
      cells.reserve(row.size());
      for (const pg::Field& f : row) cells.push_back(pg::JSONValue(f));
      out.rows.push_back(std::move(cells));
    }
    return out;
  });
}

}  // namespace orvella::repository
