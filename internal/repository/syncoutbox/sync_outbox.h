// sync_outbox: the node's durable queue of work towards the upper node and the learning record
// store. A writer stores an event type and a small JSON object; the outbox worker claims due rows
// and hands each to the operation its event type names.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The event type of a queued push of one class's learning statements.
inline constexpr const char* kLearningXAPIPushEvent = "learning.xapi.push";

// One row as read. A null last_error reads as "".
struct SyncOutboxEntry {
  int64_t id = 0;
  std::string event_type;
  std::string payload_json;  // raw JSON text
  std::string status;        // "pending", "processing" or "done"
  int retry_count = 0;
  std::chrono::system_clock::time_point next_retry_at;
  std::string last_error;
  std::chrono::system_clock::time_point created_at;
};

// Inserts a pending row with no retries, due at once. `payload_json` must be a JSON object's text;
// std::invalid_argument otherwise (nothing is written).
void EnqueueSyncOutbox(Store& store, const std::string& event_type,
                       const std::string& payload_json);

// Queues the push of one class's learning statements: the payload {"org_class_id", "limit"} and
// "semester_id" only when one is given. A class has at most one queued push: while one is pending
// (not yet claimed), nothing is added; when it asks otherwise, it becomes the push of the whole
// class ({"org_class_id", "limit": 0}), which sends everything either would. One transaction,
// under a lock of the class.
void EnqueueLearningXAPIPush(Store& store, int64_t org_class_id, std::optional<int64_t> semester_id,
                             int limit);

// Inserts the row as EnqueueSyncOutbox does unless a row of the type whose payload holds the
// same `key` value is still "pending" or "processing" (one open row per session, say). False
// when such a row was there and nothing was written.
bool EnqueueSyncOutboxOnce(Store& store, const std::string& event_type, const std::string& key,
                           int64_t value, const std::string& payload_json);

// Claims at most `limit` rows (below 1: 20) in ID order, in one statement: due "pending" rows
// and "processing" rows whose lease has lapsed, skipping rows another transaction holds
// locked. Each becomes "processing", leased until now + lease. The rows come back in ID order.
std::vector<SyncOutboxEntry> ClaimPendingSyncOutbox(Store& store, int limit,
                                                    std::chrono::seconds lease);
// Moves the lease of a row still "processing" to now + lease.
void RenewSyncOutboxLease(Store& store, int64_t id, std::chrono::seconds lease);
// The row is "done".
void MarkSyncOutboxDone(Store& store, int64_t id);
// The row goes back to "pending" with one more retry, the error, and next_retry_at now + 30 s ×
// 2^min(retry_count, 5) (30 s … 16 min). True when a row changed.
bool MarkSyncOutboxFailed(Store& store, int64_t id, const std::string& error, int retry_count);
// Puts a "pending", "processing" or "done" row back for sending now; retries and last error
// stay. Throws NotFound when no row has the ID.
void ResetSyncOutboxForRetry(Store& store, int64_t id);
// Rows "pending" or "processing".
int64_t CountPendingSyncOutbox(Store& store);
// Newest first by ID, at most `limit` (0 or less: 50).
std::vector<SyncOutboxEntry> ListSyncOutboxRecent(Store& store, int limit);

// The learning push rows, newest ID first, at most `limit` (0 or below: 20).
std::vector<SyncOutboxEntry> ListLearningLRSOutbox(Store& store, int limit);

// Makes every pending learning push row that carries a last error due now, in one statement;
// the retry count stays. Returns the number of rows changed.
int64_t RetryFailedLearningLRSOutbox(Store& store);

}  // namespace orvella::repository
