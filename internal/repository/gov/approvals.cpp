/*
 * Carries approvals from pending to decided and reads the registered child nodes. A row begins
 * through CreateGovApproval or as a child's copy through UpsertGovApprovalFromChild, and is
 * settled by id in DecideGovApproval or by origin in ApplyGovDecision. The statements that change
 * an existing row test for status 'pending' themselves, so a row that has left that status is not
 * altered here again. Each table has one column list and one row mapper, which its reads and
 * RETURNING clauses share.
 */
#include "internal/repository/core/errors.h"
#include "internal/repository/gov/gov.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// ApprovalFromRow reads these by position, so a column added or moved here must change its indexes
// too.
constexpr char kApprovalColumns[] =
    "id, child_id, kind, title, payload_json::text, status, escalate_level, origin_code,"
    " origin_id, decision_note";

// child_id is the one column read as optional: CreateGovApproval leaves it out of its INSERT,
// while a child's copy is stored with one.
GovApproval ApprovalFromRow(const pg::Row& row) {
  return {.id = pg::Int(row[0]),
          .child_id = pg::OptInt(row[1]),
          .kind = pg::Text(row[2]),
          .title = pg::Text(row[3]),
          .payload_json = pg::Text(row[4]),
          .status = pg::Text(row[5]),
          .escalate_level = pg::Text(row[6]),
          .origin_code = pg::Text(row[7]),
          .origin_id = pg::Int(row[8]),
          .decision_note = pg::Text(row[9])};
}

std::vector<GovApproval> Approvals(const pg::Result& r) {
  std::vector<GovApproval> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ApprovalFromRow(row));
  return out;
}

// Blank text is not valid JSON and would make the ::json cast in the INSERTs fail. For example "",
// " \n" and "null" become "{}", while "[1]" passes unchanged; malformed text is left for the cast
// to reject.
std::string PayloadOrEmpty(const std::string& p) {
  if (p.find_first_not_of(" \t\r\n") == std::string::npos || p == "null") return "{}";
  return p;
}

}  // namespace

std::vector<GovApproval> ListGovApprovals(Store& store) {
  return Approvals(store.pool.Query(std::string("SELECT ") + kApprovalColumns +
                                    " FROM gov_approvals ORDER BY id DESC"));
}

GovApproval GetGovApproval(Store& store, int64_t id) {
  pg::Result r = store.pool.Query(
      std::string("SELECT ") + kApprovalColumns + " FROM gov_approvals WHERE id = $1", id);
  if (r.empty()) throw NotFound();
  return ApprovalFromRow(r[0]);
}

std::vector<GovApproval> ListGovDecisionsForChild(Store& store, int64_t child_id) {
  // The status filter leaves out copies still pending, and a row whose child_id is NULL never
  // equals $1.
  return Approvals(store.pool.Query(
      std::string("SELECT ") + kApprovalColumns +
          " FROM gov_approvals WHERE child_id = $1 AND status IN ('approved', 'rejected')"
          " ORDER BY id",
      child_id));
}

// Of `a`, the kind, title, payload and level are stored; its own id, child_id, status and origin
// fields are ignored. If the sequence gives 12, the row gets id 12 and origin_id 12.
GovApproval CreateGovApproval(Store& store, std::optional<int64_t> created_by,
                              const std::string& origin_code, GovApproval a) {
  a.payload_json = PayloadOrEmpty(a.payload_json);
  // The origin id is the row's own, taken from the sequence in the same statement.
  return ApprovalFromRow(store.pool.QueryRow(
      std::string("WITH n AS (SELECT nextval(pg_get_serial_sequence('gov_approvals', 'id')) AS id)"
                  " INSERT INTO gov_approvals (id, kind, title, payload_json, escalate_level,"
                  " origin_code, origin_id, created_by)"
                  " SELECT n.id, $1, $2, $3::json, $4, $5, n.id, $6 FROM n RETURNING ") +
          kApprovalColumns,
      a.kind, a.title, a.payload_json, a.escalate_level, origin_code, created_by));
}

void UpsertGovApprovalFromChild(Store& store, int64_t child_id, GovApproval a) {
  // Postgres must find a unique index on the origin pair that fits the ON CONFLICT predicate, or
  // the statement fails. When the last WHERE is false the statement still succeeds and changes
  // nothing, so the caller gets no sign that a decided copy or another child's copy was kept. A
  // replacement leaves kind, status and child_id as first stored.
  store.pool.Exec(
      "INSERT INTO gov_approvals (child_id, kind, title, payload_json, status, escalate_level,"
      " origin_code, origin_id) VALUES ($1, $2, $3, $4::json, 'pending', $5, $6, $7)"
      " ON CONFLICT (origin_code, origin_id) WHERE origin_id <> 0 DO UPDATE SET"
      " title = EXCLUDED.title, payload_json = EXCLUDED.payload_json,"
      " escalate_level = EXCLUDED.escalate_level"
      " WHERE gov_approvals.status = 'pending' AND gov_approvals.child_id = EXCLUDED.child_id",
      child_id, a.kind, a.title, PayloadOrEmpty(a.payload_json), a.escalate_level, a.origin_code,
      a.origin_id);
}

GovApproval DecideGovApproval(Store& store, int64_t id, const std::string& status,
                              const std::string& note) {
  // Test and write are one statement, so of two deciders at once only one can find the row
  // pending. The other gets no row back, and so the same NotFound as for an unknown id. The status
  // text is stored unchecked; ListGovDecisionsForChild finds just 'approved' and 'rejected'.
  pg::Result r = store.pool.Query(
      std::string("UPDATE gov_approvals SET status = $2, decision_note = $3, decided_at = now()"
                  " WHERE id = $1 AND status = 'pending' RETURNING ") +
          kApprovalColumns,
      id, status, note);
  if (r.empty()) throw NotFound();
  return ApprovalFromRow(r[0]);
}

bool ApplyGovDecision(Store& store, const std::string& origin_code, int64_t origin_id,
                      const std::string& status, const std::string& note) {
  // An unset origin_id is 0 and matches no row here. Applying the same decision twice gives true,
  // then false, because the first call ended the pending state.
  return store.pool.Exec(
             "UPDATE gov_approvals SET status = $3, decision_note = $4, decided_at = now()"
             " WHERE origin_code = $1 AND origin_id = $2 AND origin_id <> 0"
             " AND status = 'pending'",
             origin_code, origin_id, status, note) > 0;
}

namespace {

constexpr char kChildColumns[] =
    "id, school_code, name, COALESCE(node_kind, 'school'), COALESCE(node_level, ''),"
    " COALESCE(callback_url, ''), COALESCE(pull_token, '')";

GovChild ChildFromRow(const pg::Row& row) {
  // A NULL node_kind already became 'school' in kChildColumns; the test here covers a stored empty
  // string, so both read as "school".
  return {.id = pg::Int(row[0]),
          .code = pg::Text(row[1]),
          .name = pg::Text(row[2]),
          .node_kind = pg::Text(row[3]).empty() ? "school" : pg::Text(row[3]),
          .node_level = pg::Text(row[4]),
          .callback_url = pg::Text(row[5]),
          .sealed_pull_token = pg::Text(row[6])};
}

}  // namespace

std::vector<GovChild> ListGovChildren(Store& store) {
  pg::Result r = store.pool.Query(std::string("SELECT ") + kChildColumns +
                                  " FROM registered_schools WHERE status = 'active' ORDER BY id");
  std::vector<GovChild> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ChildFromRow(row));
  return out;
}

GovChild GetGovChild(Store& store, int64_t id) {
  pg::Result r = store.pool.Query(
      std::string("SELECT ") + kChildColumns + " FROM registered_schools WHERE id = $1", id);
  if (r.empty()) throw NotFound();
  return ChildFromRow(r[0]);
}

}  // namespace orvella::repository
