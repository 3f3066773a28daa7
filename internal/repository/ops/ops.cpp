/*
 * Reads row counts and 24-hour usage figures with SQL aggregates and turns the two filled records
 * into JSON. GetOpsCounts takes seven counts from one statement and passes the other three through
 * CountInto, so a failed upload or outbox count costs one figure and not the whole summary.
 * GetConsoleMetrics chooses its tables by the mode it is given. In both, the position of a column
 * in the SELECT must match the index that reads it.
 */
#include "internal/repository/ops/ops.h"

#include <exception>

#include "internal/repository/ops/ops_json.h"
#include "internal/repository/submissions/upload_task.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// One count that may fail on its own: the field stays 0.
template <class F>
void CountInto(int64_t& field, const char* what, F count) {
  try {
    // The assignment happens after count() has returned, so a throw leaves the field with the
    // value it held before the call.
    field = count();
  } catch (const std::exception& e) {
    log::Warn("ops count failed", {{"count", what}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace

void GetOpsCounts(Store& store, OpsSummary& out) {
  // A SELECT of scalar subqueries without a FROM gives exactly one row, and count(*) is never
  // NULL, so each read below finds a number. Add a new subquery at the end, or the indexes after
  // it shift.
  const auto row = store.pool.QueryRow(
      "SELECT (SELECT count(*) FROM users),"
      " (SELECT count(*) FROM users WHERE is_active),"
      " (SELECT count(*) FROM labs),"
      " (SELECT count(*) FROM experiments),"
      " (SELECT count(*) FROM sessions),"
      " (SELECT count(*) FROM client_devices),"
      " (SELECT count(*) FROM client_devices WHERE status = 'active')");
  out.users = row[0].as<int64_t>();
  out.active_users = row[1].as<int64_t>();
  out.labs = row[2].as<int64_t>();
  out.experiments = row[3].as<int64_t>();
  out.sessions = row[4].as<int64_t>();
  out.devices = row[5].as<int64_t>();
  out.active_devices = row[6].as<int64_t>();
  CountInto(out.upload_pending, "upload_pending", [&] { return CountPendingUploadTasks(store); });
  CountInto(out.upload_active, "upload_active", [&] { return CountActiveUploadTasks(store); });
  CountInto(out.sync_outbox_pending, "sync_outbox_pending",
            [&] { return CountPendingSyncOutbox(store); });
}

ConsoleMetrics GetConsoleMetrics(Store& store, const std::string& mode, int64_t online) {
  ConsoleMetrics m;
  m.mode = mode;
  // A negative count is stored as 0, which ToJSON then leaves out of the reply.
  m.devices_online = online > 0 ? online : 0;
  // Every mode other than exactly "upper" takes the second branch.
  if (mode == "upper") {
    m.installations = GetAggregatedInstallationStats(store);
    // Here users_24h holds distinct schools, not people: two schools with 3 and 2 recent sessions
    // give 2 and 5. sum() over no rows is NULL, hence the coalesce to 0, and the cast fixes the
    // type that as<int64_t>() reads.
    const auto row = store.pool.QueryRow(
        "SELECT count(DISTINCT school_id), count(*), coalesce(sum(submitted), 0)::bigint"
        " FROM synced_sessions"
        " WHERE started_at IS NOT NULL AND started_at >= now() - interval '24 hours'");
    m.users_24h = row[0].as<int64_t>();
    m.sessions_started_24h = row[1].as<int64_t>();
    m.submissions_24h = row[2].as<int64_t>();
    return m;
  }
  m.installations = GetInstallationStats(store);
  // In this branch users_24h holds distinct devices by last_seen_at, while each of the other two
  // counts filters on its own timestamp. A submission in a status outside the two listed is not
  // counted, even with a recent submitted_at.
  const auto row = store.pool.QueryRow(
      "SELECT (SELECT count(DISTINCT device_id) FROM client_devices"
      "        WHERE last_seen_at >= now() - interval '24 hours'),"
      " (SELECT count(*) FROM sessions"
      "   WHERE started_at IS NOT NULL AND started_at >= now() - interval '24 hours'),"
      " (SELECT count(*) FROM submissions"
      "   WHERE submitted_at IS NOT NULL AND submitted_at >= now() - interval '24 hours'"
      "     AND status IN ('submitted', 'reviewed'))");
  m.users_24h = row[0].as<int64_t>();
  m.sessions_started_24h = row[1].as<int64_t>();
  m.submissions_24h = row[2].as<int64_t>();
  return m;
}

web::ojson ToJSON(const OpsSummary& s) {
  // Starting from an explicit object and array makes an empty map or list appear as {} or []
  // rather than null.
  web::ojson checks = web::ojson::object();
  for (const auto& [k, v] : s.checks) checks[k] = v;
  web::ojson buckets = web::ojson::array();
  for (const std::string& b : s.minio_buckets) buckets.push_back(b);
  return web::ojson{{"checks", std::move(checks)},
                    {"migration_latest", s.migration_latest},
                    {"migration_count", s.migration_count},
                    {"users", s.users},
                    {"active_users", s.active_users},
                    {"labs", s.labs},
                    {"experiments", s.experiments},
                    {"sessions", s.sessions},
                    {"devices", s.devices},
                    {"active_devices", s.active_devices},
                    {"minio_buckets", std::move(buckets)},
                    {"upload_pending", s.upload_pending},
                    {"upload_active", s.upload_active},
                    {"upload_global_limit", s.upload_global_limit},
                    {"sync_outbox_pending", s.sync_outbox_pending}};
}

web::ojson ToJSON(const ConsoleMetrics& m) {
  web::ojson j = {{"mode", m.mode},
                  {"window", m.window},
                  {"installations", m.installations},
                  {"users_24h", m.users_24h},
                  {"sessions_started_24h", m.sessions_started_24h},
                  {"submissions_24h", m.submissions_24h}};
  if (m.devices_online > 0) j["devices_online"] = m.devices_online;
  return j;
}

}  // namespace orvella::repository
