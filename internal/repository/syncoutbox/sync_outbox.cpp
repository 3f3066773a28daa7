#include "internal/repository/syncoutbox/sync_outbox.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "internal/repository/syncoutbox/sync_outbox_json.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

std::string EntryColumns() {
  return "id, event_type, payload_json::text, status, retry_count, " + pg::Micros("next_retry_at") +
         ", COALESCE(last_error, ''), " + pg::Micros("created_at");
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
  const nlohmann::json parsed = nlohmann::json::parse(payload_json, nullptr, false);
  if (!parsed.is_object()) throw std::invalid_argument("outbox payload must be a JSON object");
  store.pool.Exec("INSERT INTO sync_outbox (event_type, payload_json) VALUES ($1, $2::json)",
                  event_type, payload_json);
}

void EnqueueLearningXAPIPush(Store& store, int64_t org_class_id,
                             std::optional<int64_t> semester_id, int limit) {
  nlohmann::ordered_json payload = {{"org_class_id", org_class_id}, {"limit", limit}};
  if (semester_id) payload["semester_id"] = *semester_id;
  EnqueueSyncOutbox(store, kLearningXAPIPushEvent, payload.dump());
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
