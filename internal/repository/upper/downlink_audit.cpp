/*
 * Records hand-overs in sync_downlink_audit and reads them back. An upsert writes the outcome of
 * an attempt, and a bulk update later turns rows to delivered by publication id. Both find rows
 * through COALESCE(child_id, 0), so a null child and the id 0 mean the same. The two listings
 * share one column list and one row scanner, and ToJSON renders what they return.
 */
#include "internal/repository/upper/downlink_audit.h"

#include "internal/repository/core/skipped_step.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// ScanAudits reads these thirteen columns by position, so a column added or moved here must change
// there too. The age counts from created_at, so a further attempt on a pending row does not reset
// it; other statuses give 0.
const std::string kAuditColumns =
    "id, kind, publication_id, child_id, child_code, child_name, status, attempt_count,"
    " last_error, COALESCE(detail_json::text, ''), " +
    pg::Micros("created_at") + ", " + pg::Micros("updated_at") +
    ", CASE WHEN status = 'pending' THEN floor(extract(epoch FROM now() - created_at))::bigint"
    " ELSE 0 END";

std::vector<DownlinkAudit> ScanAudits(const pg::Result& rows) {
  std::vector<DownlinkAudit> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    DownlinkAudit a;
    a.id = r[0].as<int64_t>();
    a.kind = r[1].as<std::string>();
    a.publication_id = r[2].as<int64_t>();
    a.child_id = pg::OptInt(r[3]);
    a.child_code = r[4].as<std::string>();
    a.child_name = r[5].as<std::string>();
    a.status = r[6].as<std::string>();
    a.attempt_count = r[7].as<int>();
    a.last_error = r[8].as<std::string>();
    a.detail_json = r[9].as<std::string>();
    // An upsert without a detail stores JSON null, which arrives here as the text "null"; clearing
    // it lets ToJSON leave the key out.
    if (a.detail_json == "null") a.detail_json.clear();
    a.created_at = pg::Time(r[10]);
    a.updated_at = pg::Time(r[11]);
    a.pending_age_sec = r[12].as<int64_t>();
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

web::ojson ToJSON(const DownlinkAudit& a) {
  web::ojson j = {{"id", a.id}, {"kind", a.kind}, {"publication_id", a.publication_id}};
  if (a.child_id) j["child_id"] = *a.child_id;
  j["child_code"] = a.child_code;
  j["child_name"] = a.child_name;
  j["status"] = a.status;
  j["attempt_count"] = a.attempt_count;
  j["last_error"] = a.last_error;
  if (!a.detail_json.empty()) {
    // Parsing with exceptions off yields a discarded value for unreadable text, so the key is
    // dropped and the rest of the row is still rendered.
    web::ojson d = web::ojson::parse(a.detail_json, nullptr, false);
    if (!d.is_discarded()) j["detail_json"] = std::move(d);
  }
  j["created_at"] = text::FormatRFC3339Nano(a.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(a.updated_at);
  if (a.pending_age_sec != 0) j["pending_age_sec"] = a.pending_age_sec;
  return j;
}

void UpsertDownlinkAudit(Store& store, const std::string& kind, int64_t publication_id,
                         const RegisteredSchool* child, const std::string& status,
                         const std::string& last_error,
                         const std::optional<nlohmann::json>& detail) {
  std::string doc = "null";
  if (detail) {
    // dump() throws on strings that are not valid UTF-8. The audit row matters more than its
    // detail, so the failure is noted and {} stored.
    try {
      doc = detail->dump();
    } catch (const nlohmann::json::exception& e) {
      SkipStep("write downlink audit detail", e);
      doc = "{}";
    }
  }
  const int64_t child_id = child != nullptr ? child->id : 0;
  // One statement does both: the UPDATE returns a row for each match, and the INSERT runs only
  // when u is empty. A null child is passed as 0, matched as 0, and stored as NULL by NULLIF. A
  // first call thus leaves attempt_count 1, and a second with the same identity makes it 2.
  store.pool.Exec(
      "WITH u AS (UPDATE sync_downlink_audit SET child_code = $4, child_name = $5,"
      " status = $6, last_error = $7, detail_json = $8::json,"
      " attempt_count = attempt_count + 1, updated_at = now()"
      " WHERE kind = $1 AND publication_id = $2 AND COALESCE(child_id, 0) = $3 RETURNING 1)"
      " INSERT INTO sync_downlink_audit (kind, publication_id, child_id, child_code, child_name,"
      " status, attempt_count, last_error, detail_json)"
      " SELECT $1, $2, NULLIF($3::bigint, 0), $4, $5, $6, 1, $7, $8::json"
      " WHERE NOT EXISTS (SELECT 1 FROM u)",
      kind, publication_id, child_id, child != nullptr ? child->school_code : std::string(),
      child != nullptr ? child->name : std::string(), status, last_error, doc);
}

std::vector<DownlinkAudit> ListDownlinkAudit(Store& store, const std::string& kind,
                                             const std::string& status, int limit) {
  // An empty filter makes its own half of the condition true, so one statement serves all four
  // combinations. The id breaks ties between equal change times.
  return ScanAudits(store.pool.Query(
      "SELECT " + kAuditColumns +
          " FROM sync_downlink_audit WHERE ($1 = '' OR kind = $1) AND ($2 = '' OR status = $2)"
          " ORDER BY updated_at DESC, id DESC LIMIT $3",
      kind, status, static_cast<int64_t>(limit <= 0 ? 200 : limit)));
}

std::map<std::string, int64_t> DownlinkAuditSummary(Store& store) {
  // Seeded with zeros because GROUP BY returns no row for a status that has none; another status
  // found in the table is added beside these.
  std::map<std::string, int64_t> out = {
      {kAuditPending, 0}, {kAuditDelivered, 0}, {kAuditFailed, 0}, {kAuditCascaded, 0}};
  for (const pg::Row& r :
       store.pool.Query("SELECT status, count(*) FROM sync_downlink_audit GROUP BY status")) {
    out[r[0].as<std::string>()] = r[1].as<int64_t>();
  }
  return out;
}

std::vector<DownlinkAudit> ListStuckPublications(Store& store, int64_t age_sec) {
  // Age is measured from created_at, so a pending row that keeps being retried still shows up.
  // With 0 or -5 the cutoff is one hour ago.
  return ScanAudits(store.pool.Query(
      "SELECT " + kAuditColumns +
          " FROM sync_downlink_audit WHERE status = 'pending'"
          " AND created_at < now() - make_interval(secs => $1) ORDER BY created_at, id LIMIT 200",
      static_cast<double>(age_sec <= 0 ? 3600 : age_sec)));
}

// The ids 7 and 9 give "{7,9}", and an empty list gives "{}", a valid empty array.
std::string IDArrayLiteral(const std::vector<int64_t>& ids) {
  std::string out = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

void MarkDownlinkDelivered(Store& store, const std::string& kind,
                           const std::vector<int64_t>& publication_ids, int64_t child_id) {
  if (publication_ids.empty()) return;
  // A child_id of 0 selects the rows stored without a child. The attempt count and detail stay as
  // they were.
  store.pool.Exec(
      "UPDATE sync_downlink_audit SET status = 'delivered', last_error = '', updated_at = now()"
      " WHERE kind = $1 AND COALESCE(child_id, 0) = $3 AND publication_id = ANY($2::bigint[])",
      kind, IDArrayLiteral(publication_ids), child_id);
}

}  // namespace orvella::repository
