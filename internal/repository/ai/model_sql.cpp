#include "internal/repository/ai/model_sql.h"

#include <algorithm>
#include <memory>

#include "internal/repository/core/skipped_step.h"
#include "platform/pg/conn.h"
#include "platform/pg/conninfo.h"
#include "platform/pg/values.h"

namespace orvella::repository {

std::string ModelSQLConnInfo(const std::string& server_conn, const std::string& password) {
  return pg::ParseConnString(server_conn)
      .ConnInfo({{"user", kModelSQLRole},
                 {"password", password},
                 {"application_name", "orvella-nl-query"}});
}

ModelSQLReader::ModelSQLReader(const Options& options)
    : conn_info_(ModelSQLConnInfo(options.server_conn, options.password)),
      connect_timeout_(options.connect_timeout) {}

ModelSQLTable ModelSQLReader::Execute(std::string_view sql, const Run& run) const {
  const int timeout = run.timeout_ms > 0 ? run.timeout_ms : 10000;
  const int cap = std::max(run.max_rows, 1);

  // Opened on the request's fiber, whose waits yield; closed when the run ends, whatever the
  // statement did to its session.
  std::unique_ptr<pg::Connection> conn;
  try {
    conn = std::make_unique<pg::Connection>(conn_info_, pg::DeadlineIn(connect_timeout_),
                                            std::chrono::milliseconds(timeout));
  } catch (const pg::BrokenConnection& e) {
    throw ModelSQLUnavailable(e.what());
  }
  pg::ReadOnlyWork tx(*conn);
  tx.exec_unprepared("SET LOCAL statement_timeout = '" + std::to_string(timeout) + "ms'");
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
  try {
    tx.commit();
  } catch (const pg::Failure& e) {
    // Nothing was written: the rows read stand, and the connection goes with the run.
    SkipStep("commit model sql", e);
  }
  return out;
}

}  // namespace orvella::repository
