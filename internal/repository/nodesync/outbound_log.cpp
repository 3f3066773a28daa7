#include "internal/repository/nodesync/outbound_log.h"

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

void UpsertSyncOutboundLog(Store& store, int64_t session_id, const std::string& event_id,
                           const std::string& status, const std::string& error_message) {
  store.pool.Exec(
      "INSERT INTO sync_outbound_log (session_id, event_id, status, error_message, synced_at)"
      " VALUES ($1, $2, $3, $4, CASE WHEN $3 = 'success' THEN now() END)"
      " ON CONFLICT (session_id) DO UPDATE SET event_id = EXCLUDED.event_id,"
      " status = EXCLUDED.status, error_message = EXCLUDED.error_message,"
      " synced_at = CASE WHEN EXCLUDED.status = 'success' THEN now()"
      " ELSE sync_outbound_log.synced_at END",
      session_id, event_id, status, error_message);
}

std::vector<SyncOutboundLog> ListSyncOutboundLogs(Store& store, int limit) {
  pg::Result rows = store.pool.Query("SELECT id, session_id, event_id, status, error_message, " +
                                         pg::Micros("synced_at") + ", " + pg::Micros("created_at") +
                                         " FROM sync_outbound_log ORDER BY id DESC LIMIT $1",
                                     static_cast<int64_t>(limit <= 0 ? 50 : limit));
  std::vector<SyncOutboundLog> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    out.push_back(SyncOutboundLog{.id = r[0].as<int64_t>(),
                                  .session_id = r[1].as<int64_t>(),
                                  .event_id = r[2].as<std::string>(),
                                  .status = r[3].as<std::string>(),
                                  .error_message = r[4].as<std::string>(),
                                  .synced_at = pg::OptTime(r[5]),
                                  .created_at = pg::Time(r[6])});
  }
  return out;
}

namespace {
constexpr char kUnsynced[] =
    " FROM sessions s WHERE s.status = 'finished' AND NOT EXISTS (SELECT 1 FROM"
    " sync_outbound_log l WHERE l.session_id = s.id AND l.status = 'success')";
}  // namespace

std::vector<int64_t> ListUnsyncedFinishedSessions(Store& store) {
  std::vector<int64_t> out;
  for (const pg::Row& r :
       store.pool.Query(std::string("SELECT s.id") + kUnsynced + " ORDER BY s.id")) {
    out.push_back(r[0].as<int64_t>());
  }
  return out;
}

int64_t CountUnsyncedFinishedSessions(Store& store) {
  return store.pool.QueryRow(std::string("SELECT count(*)") + kUnsynced)[0].as<int64_t>();
}

web::ojson ToJSON(const SyncOutboundLog& l) {
  web::ojson j = {
      {"id", l.id}, {"session_id", l.session_id}, {"event_id", l.event_id}, {"status", l.status}};
  if (!l.error_message.empty()) j["error_message"] = l.error_message;
  if (l.synced_at) j["synced_at"] = text::FormatRFC3339Nano(*l.synced_at);
  j["created_at"] = text::FormatRFC3339Nano(l.created_at);
  return j;
}

void UpsertExamExecutionSyncLog(Store& store, int64_t exam_task_id, const std::string& milestone,
                                const std::string& event_id, const std::string& status) {
  store.pool.Exec(
      "INSERT INTO exam_execution_sync_log (exam_task_id, last_milestone, last_event_id,"
      " last_status, last_synced_at) VALUES ($1, $2, $3, $4, now())"
      " ON CONFLICT (exam_task_id) DO UPDATE SET last_milestone = EXCLUDED.last_milestone,"
      " last_event_id = EXCLUDED.last_event_id, last_status = EXCLUDED.last_status,"
      " last_synced_at = now()",
      exam_task_id, milestone, event_id, status);
}

bool ShouldThrottleExamExecutionSync(Store& store, int64_t exam_task_id,
                                     const std::string& milestone, std::chrono::seconds window) {
  if (milestone == "scheduled" || milestone == "examining" || milestone == "finished") {
    return false;
  }
  pg::Result rows = store.pool.Query(
      "SELECT last_milestone, last_synced_at > now() - make_interval(secs => $2)"
      " FROM exam_execution_sync_log WHERE exam_task_id = $1",
      exam_task_id, static_cast<double>(window.count()));
  if (rows.empty()) return false;
  const bool same = rows[0][0].as<std::string>() == milestone || milestone == "heartbeat";
  return same && rows[0][1].as<bool>();
}

}  // namespace orvella::repository
