// What this node sent upward and how it went: the log of each finished session's last push
// (sync_outbound_log) and of each exam task's last progress push (exam_execution_sync_log).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/web/web.h"

namespace orvella::repository {

inline constexpr char kSyncSuccess[] = "success";
inline constexpr char kSyncFailed[] = "failed";

struct SyncOutboundLog {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string event_id;
  std::string status;  // "success" or "failed"
  std::string error_message;
  std::optional<TimePoint> synced_at;
  TimePoint created_at;
};

// One upsert keyed by the session: event ID, status and message replaced; synced_at now on
// "success", kept on "failed" (null for a new failed row).
void UpsertSyncOutboundLog(Store& store, int64_t session_id, const std::string& event_id,
                           const std::string& status, const std::string& error_message);
// Newest first by ID, at most `limit` (0 or less: 50).
std::vector<SyncOutboundLog> ListSyncOutboundLogs(Store& store, int limit);
// Finished sessions without a "success" row, ascending.
std::vector<int64_t> ListUnsyncedFinishedSessions(Store& store);
int64_t CountUnsyncedFinishedSessions(Store& store);

// {"id", "session_id", "event_id", "status", "error_message" (left out when empty), "synced_at"
// (left out when null), "created_at"}.
web::ojson ToJSON(const SyncOutboundLog& l);

// One upsert keyed by the exam task: all four values and last_synced_at now.
void UpsertExamExecutionSyncLog(Store& store, int64_t exam_task_id, const std::string& milestone,
                                const std::string& event_id, const std::string& status);
// Whether a progress push of the milestone may be skipped: "scheduled", "examining" and
// "finished" never are; another milestone is when it repeats the last one, or is "heartbeat",
// less than `window` after the last attempt. No row: not skipped. A failed read throws.
bool ShouldThrottleExamExecutionSync(Store& store, int64_t exam_task_id,
                                     const std::string& milestone, std::chrono::seconds window);

}  // namespace orvella::repository
