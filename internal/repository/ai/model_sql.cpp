#include "internal/repository/ai/model_sql.h"

#include <algorithm>
#include <memory>
#include <optional>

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

// A place among the runs under way, given back however the run ends.
class ModelSQLReader::Slot {
 public:
  Slot(const ModelSQLReader& r, int64_t user) : r_(r), user_(user) {
    std::lock_guard lk(r_.mu_);
    if (r_.running_ >= r_.max_runs_ || r_.users_.contains(user_)) throw ModelSQLBusy();
    ++r_.running_;
    r_.users_.insert(user_);
  }
  ~Slot() {
    std::lock_guard lk(r_.mu_);
    --r_.running_;
    r_.users_.erase(user_);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  const ModelSQLReader& r_;
  int64_t user_;
};

ModelSQLReader::ModelSQLReader(const Options& options)
    : conn_info_(ModelSQLConnInfo(options.server_conn, options.password)),
      max_runs_(std::max(options.max_runs, 1)),
      connect_timeout_(options.connect_timeout) {}

ModelSQLTable ModelSQLReader::Execute(std::string_view sql, const Run& run) const {
  const Slot slot(*this, run.user_id);
  const int timeout = run.timeout_ms > 0 ? run.timeout_ms : 10000;
  const size_t cap = static_cast<size_t>(std::max(run.max_rows, 1));

  // Opened on the request's fiber, whose waits yield; closed when the run ends, whatever the
  // statement did to its session.
  std::unique_ptr<pg::Connection> conn;
  try {
    conn = std::make_unique<pg::Connection>(conn_info_, pg::DeadlineIn(connect_timeout_),
                                            std::chrono::milliseconds(timeout));
  } catch (const pg::BrokenConnection& e) {
    throw ModelSQLUnavailable(e.what());
  }
  // However the run ends, its session has ended when it returns (after the transaction below
  // is gone): the next run, or a look at the server's locks, finds nothing of it.
  struct SessionEnd {
    pg::Connection& conn;
    std::chrono::milliseconds wait;
    ~SessionEnd() { conn.Close(pg::DeadlineIn(wait)); }
  } const session_end{*conn, connect_timeout_};
  const pg::Deadline deadline = pg::DeadlineIn(std::chrono::milliseconds(timeout));
  pg::ReadOnlyWork tx(*conn);
  tx.exec_unprepared("SET LOCAL statement_timeout = '" + std::to_string(timeout) + "ms'");
  pg::Cursor cursor(tx, "nl_model_sql", sql);
  ModelSQLTable out;
  size_t bytes = 0;
  while (out.rows.size() < cap) {
    std::optional<pg::Connection::Ticket> budget;
    if (!out.rows.empty()) {
      // The time-out bounds the whole run: each later fetch may take what is left of it. Sent
      // ahead of the fetch, in its round trip.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - pg::Clock::now());
      budget = tx.Send("SELECT set_config('statement_timeout', $1, true)",
                       pg::Params::Of(std::to_string(std::max<int64_t>(left.count(), 1)) + "ms"));
    }
    // One row a time: a row's text is weighed before the next one is asked for.
    pg::Result r;
    try {
      r = cursor.Fetch(1);
    } catch (const pg::SqlError&) {
      // The run's time-out may end the budget's statement rather than the fetch (it falls
      // where the server is when the time is up); the fetch then only finds the transaction
      // aborted. The caller hears the first failure: the budget's, when it failed.
      if (budget) conn->Await(*budget);
      throw;
    }
    if (budget) conn->Await(*budget);
    if (out.columns.empty()) {
      out.columns.reserve(r.columns());
      for (size_t c = 0; c < r.columns(); ++c) out.columns.emplace_back(r.column_name(int(c)));
    }
    if (r.empty()) break;
    const pg::Row row = r[0];
    size_t row_bytes = 0;
    for (const pg::Field& f : row) row_bytes += f.size();
    if (bytes + row_bytes > run.max_bytes) {
      out.truncated = true;
      break;
    }
    bytes += row_bytes;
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
