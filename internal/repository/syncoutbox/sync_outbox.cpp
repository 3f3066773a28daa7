/*
 * Runs a queue of events in the sync_outbox table. A claim moves due rows from pending to
 * processing under a lease, and the worker then marks each one done or failed; a failure puts the
 * row back to pending with a growing delay. When a worker stops without reporting, the lease
 * lapses and a later claim takes the row again. Learning pushes have their own enqueue path, which
 * merges requests for the same class. The functions that return entries share one column list and
 * one row reader, which have to stay in step.
 */
#include "internal/repository/syncoutbox/sync_outbox.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "internal/repository/core/errors.h"

#include "internal/repository/syncoutbox/sync_outbox_json.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// `t` is a table prefix with its dot, such as "o.". The claim needs it because its statement also
// has `due` in scope, where a bare id would be ambiguous. ReadEntry reads these columns by
// position.
std::string EntryColumns(const std::string& t = "") {
  return t + "id, " + t + "event_type, " + t + "payload_json::text, " + t + "status, " + t +
         "retry_count, " + pg::Micros(t + "next_retry_at") + ", COALESCE(" + t +
         "last_error, ''), " + pg::Micros(t + "created_at");
}

SyncOutboxEntry ReadEntry(const pg::Row& row) {
  return {.id = row[0].as<int64_t>(),
          .event_type = row[1].as<std::string>(),
          .payload_json = row[2].as<std::string>(),
          .status = row[3].as<std::string>(),
          .retry_count = static_cast<int>(row[4].as<int64_t>()),
          .next_retry_at = pg::Time(row[5]),
          .last_error = row[6].as<std::string>(),
          .created_at = pg::Time(row[7])};
}

}  // namespace

void EnqueueSyncOutbox(Store& store, const std::string& event_type,
                       const std::string& payload_json) {
  // With exceptions turned off, text that does not parse gives a discarded value, which is no
  // object. Broken JSON, arrays and plain numbers thus all end in the same invalid_argument.
  const nlohmann::json parsed = nlohmann::json::parse(payload_json, nullptr, false);
  if (!parsed.is_object()) throw std::invalid_argument("outbox payload must be a JSON object");
  store.pool.Exec("INSERT INTO sync_outbox (event_type, payload_json) VALUES ($1, $2::json)",
                  event_type, payload_json);
}

// `payload_json` must itself hold `key` with `value`, or later calls cannot find the row and will
// add another. Done rows do not count, so the same value can be queued again after its row is
// finished.
bool EnqueueSyncOutboxOnce(Store& store, const std::string& event_type, const std::string& key,
                           int64_t value, const std::string& payload_json) {
  const nlohmann::json parsed = nlohmann::json::parse(payload_json, nullptr, false);
  if (!parsed.is_object()) throw std::invalid_argument("outbox payload must be a JSON object");
  // The ->> operator yields text, which is why the number is bound as a string: 9 is compared as
  // '9'.
  return store.pool.Exec(
             "INSERT INTO sync_outbox (event_type, payload_json) SELECT $1, $2::json"
             " WHERE NOT EXISTS (SELECT 1 FROM sync_outbox WHERE event_type = $1"
             " AND status IN ('pending', 'processing') AND payload_json->>$3 = $4)",
             event_type, payload_json, key, std::to_string(value)) > 0;
}

std::vector<SyncOutboxEntry> ClaimPendingSyncOutbox(Store& store, int limit,
                                                    std::chrono::seconds lease) {
  // SKIP LOCKED lets two workers claiming at once take different rows instead of waiting for each
  // other. Taking over a lapsed row leaves its retry count alone, because only
  // MarkSyncOutboxFailed raises it.
  pg::Result r = store.pool.Query(
      "WITH due AS (SELECT id FROM sync_outbox WHERE (status = 'pending' AND next_retry_at <="
      " now()) OR (status = 'processing' AND (lease_until IS NULL OR lease_until <= now()))"
      " ORDER BY id LIMIT $1 FOR UPDATE SKIP LOCKED)"
      " UPDATE sync_outbox o SET status = 'processing', updated_at = now(),"
      " lease_until = now() + make_interval(secs => $2) FROM due WHERE o.id = due.id"
      " RETURNING " +
          EntryColumns("o."),
      static_cast<int64_t>(limit < 1 ? 20 : limit), static_cast<double>(lease.count()));
  std::vector<SyncOutboxEntry> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReadEntry(row));
  // PostgreSQL promises no order for the rows of UPDATE ... RETURNING, so the ORDER BY inside the
  // CTE decides which rows are claimed but not how they come back.
  std::sort(out.begin(), out.end(),
            [](const SyncOutboxEntry& a, const SyncOutboxEntry& b) { return a.id < b.id; });
  return out;
}

// A row that is done or back to pending is not matched, so a late renewal cannot put a lease on
// it.
void RenewSyncOutboxLease(Store& store, int64_t id, std::chrono::seconds lease) {
  store.pool.Exec(
      "UPDATE sync_outbox SET lease_until = now() + make_interval(secs => $2)"
      " WHERE id = $1 AND status = 'processing'",
      id, static_cast<double>(lease.count()));
}

void MarkSyncOutboxDone(Store& store, int64_t id) {
  store.pool.Exec(
      "UPDATE sync_outbox SET status = 'done', lease_until = NULL, updated_at = now()"
      " WHERE id = $1",
      id);
}

// `retry_count` is the count before this failure; the row stores one more. A count of 2 waits 30
// << 2 = 120 seconds and stores 3, and a count of 7 waits the longest delay, 960 seconds, and
// stores 8. There is no last attempt: the row returns to pending however often it fails.
bool MarkSyncOutboxFailed(Store& store, int64_t id, const std::string& error, int retry_count) {
  // The lower bound also keeps the shift below defined, since shifting by a negative number is
  // undefined in C++.
  const int steps = retry_count < 0 ? 0 : (retry_count > 5 ? 5 : retry_count);
  return store.pool.Exec(
             "UPDATE sync_outbox SET status = 'pending', retry_count = $3, last_error = $2,"
             " next_retry_at = now() + make_interval(secs => $4), lease_until = NULL,"
             " updated_at = now() WHERE id = $1",
             id, error, retry_count + 1, static_cast<double>(30 << steps)) > 0;
}

void ResetSyncOutboxForRetry(Store& store, int64_t id) {
  if (store.pool.Exec("UPDATE sync_outbox SET status = 'pending', next_retry_at = now(),"
                      " lease_until = NULL, updated_at = now()"
                      " WHERE id = $1 AND status IN ('pending', 'processing', 'done')",
                      id) == 0) {
    throw NotFound();
  }
}

// Rows waiting out a retry delay are included, not only those due now.
int64_t CountPendingSyncOutbox(Store& store) {
  return store.pool
      .QueryRow("SELECT count(*) FROM sync_outbox WHERE status IN ('pending', 'processing')")[0]
      .as<int64_t>();
}

std::vector<SyncOutboxEntry> ListSyncOutboxRecent(Store& store, int limit) {
  pg::Result r =
      store.pool.Query("SELECT " + EntryColumns() + " FROM sync_outbox ORDER BY id DESC LIMIT $1",
                       static_cast<int64_t>(limit <= 0 ? 50 : limit));
  std::vector<SyncOutboxEntry> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReadEntry(row));
  return out;
}

void EnqueueLearningXAPIPush(Store& store, int64_t org_class_id, std::optional<int64_t> semester_id,
                             int limit) {
  nlohmann::ordered_json payload = {{"org_class_id", org_class_id}, {"limit", limit}};
  if (semester_id) payload["semester_id"] = *semester_id;
  const std::string wanted = payload.dump();
  // A limit of 0 and no semester is the widest request, which is what two differing ones are
  // merged into.
  const std::string whole =
      nlohmann::ordered_json{{"org_class_id", org_class_id}, {"limit", 0}}.dump();
  const std::string event = kLearningXAPIPushEvent;
  // The row lock taken further down cannot replace the advisory lock: while a class has no queued
  // row there is nothing to lock. The advisory lock is held until the transaction ends, so the
  // next writer sees the row this one committed.
  store.pool.WithTx([&](pg::Work& tx) {
    // One writer per class at a time, so that two never both find no queued row.
    pg::Exec(tx, "SELECT pg_advisory_xact_lock(hashtextextended($1 || ':' || $2::text, 0))", event,
             org_class_id);
    // The row the worker has not claimed; one it claims meanwhile is passed over (it may have
    // read its rows already).
    pg::Result queued = pg::Exec(
        tx,
        "SELECT id, payload_json::text FROM sync_outbox WHERE event_type = $1 AND status ="
        " 'pending' AND payload_json->>'org_class_id' = $2::text ORDER BY id LIMIT 1 FOR UPDATE",
        event, org_class_id);
    if (queued.size() == 0) {
      pg::Exec(tx, "INSERT INTO sync_outbox (event_type, payload_json) VALUES ($1, $2::json)",
               event, wanted);
      return;
    }
    const nlohmann::json held =
        nlohmann::json::parse(queued[0][1].as<std::string>(), nullptr, false);
    // Parsed values are compared, not text, so key order and spacing make no difference. If class
    // 4 holds limit 5 with semester 7 and is asked for limit 5 alone, the two differ and the row
    // becomes limit 0. Asking for semester 7 again differs once more and writes the same wide
    // payload, so a merged row never narrows.
    if (held == nlohmann::json::parse(wanted)) return;
    // Two different asks of one class: the push of all of it covers both.
    pg::Exec(tx, "UPDATE sync_outbox SET payload_json = $2::json, updated_at = now() WHERE id = $1",
             queued[0][0].as<int64_t>(), whole);
  });
}

std::vector<SyncOutboxEntry> ListLearningLRSOutbox(Store& store, int limit) {
  pg::Result r = store.pool.Query("SELECT " + EntryColumns() +
                                      " FROM sync_outbox WHERE event_type = $1"
                                      " ORDER BY id DESC LIMIT $2",
                                  std::string(kLearningXAPIPushEvent),
                                  static_cast<int64_t>(limit <= 0 ? 20 : limit));
  std::vector<SyncOutboxEntry> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReadEntry(row));
  return out;
}

// A pending row with an error text is one that failed and is waiting for its next try. Since the
// retry count is kept, another failure continues the longer delays instead of starting again at 30
// seconds.
int64_t RetryFailedLearningLRSOutbox(Store& store) {
  return static_cast<int64_t>(store.pool.Exec(
      "UPDATE sync_outbox SET next_retry_at = now(), updated_at = now()"
      " WHERE event_type = $1 AND status = 'pending' AND COALESCE(last_error, '') <> ''",
      std::string(kLearningXAPIPushEvent)));
}

web::ojson ToJSON(const SyncOutboxEntry& e) {
  web::ojson j = {{"id", e.id},
                  {"event_type", e.event_type},
                  {"payload_json", web::ojson::parse(e.payload_json, nullptr, false)},
                  {"status", e.status},
                  {"retry_count", e.retry_count},
                  {"next_retry_at", text::FormatRFC3339Nano(e.next_retry_at)}};
  if (!e.last_error.empty()) j["last_error"] = e.last_error;
  j["created_at"] = text::FormatRFC3339Nano(e.created_at);
  return j;
}

}  // namespace orvella::repository
