/*
 * Keeps the registry of child nodes in the registered_schools table: registration and disabling,
 * look-ups by code, lists, and the sync time, device figures and pull token a child's row carries.
 * Reads of whole children share one column list and ScanSchool, which picks the columns by
 * position, so the two must change together. The sync state is not a column: the lists and
 * RegisterChildNode derive it after the scan, and GetRegisteredSchoolByCode leaves it empty.
 * Registration runs in one transaction under a row lock; the other writes are single statements.
 * ChildMayNameOrigin also reads the summary a child last pushed into synced_node_summaries.
 */
#include "internal/repository/upper/registered_schools.h"

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order here is the index order in ScanSchool. The key hash itself is never selected, only
// whether it is non-empty, so it cannot slip into a RegisteredSchool. NULL and '' are folded
// together: a NULL or '' node_kind both read as "school".
const std::string kSchoolColumns =
    "id, school_code, name, status, COALESCE(NULLIF(node_kind, ''), 'school'),"
    " COALESCE(node_level, ''), COALESCE(NULLIF(org_origin, ''), 'local'),"
    " COALESCE(cloud_listed, FALSE), COALESCE(api_key_hash, '') <> '', " +
    pg::Micros("last_sync_at") + ", " + pg::Micros("created_at") + ", " + pg::Micros("updated_at");
// The number of columns above, and so the index of the first column a query appends after them. It
// must grow with the list, or GetRegisteredSchoolByCode would read the wrong column as the hash.
constexpr int kSchoolColumnCount = 12;

// Expects a row whose first twelve columns are kSchoolColumns; further columns are ignored.
// sync_state stays empty for the caller to fill.
RegisteredSchool ScanSchool(const pg::Row& r) {
  RegisteredSchool s;
  s.id = r[0].as<int64_t>();
  s.school_code = r[1].as<std::string>();
  s.name = r[2].as<std::string>();
  s.status = r[3].as<std::string>();
  s.node_kind = r[4].as<std::string>();
  s.node_level = r[5].as<std::string>();
  s.org_origin = r[6].as<std::string>();
  s.cloud_listed = r[7].as<bool>();
  s.has_sync_token = r[8].as<bool>();
  s.last_sync_at = pg::OptTime(r[9]);
  s.created_at = pg::Time(r[10]);
  s.updated_at = pg::Time(r[11]);
  return s;
}

// How the registry's list names a child's standing with the cloud list and its token.
std::string SyncState(const RegisteredSchool& s) {
  // The cloud list is looked at before the origin, so "missing_on_cloud" means a row of cloud
  // origin that is no longer listed, with or without a token. A listed row holding no hash gives
  // "cloud_listed"; an unlisted row of origin "local" with a hash gives "registered".
  if (s.cloud_listed) return s.has_sync_token ? "registered" : "cloud_listed";
  if (s.org_origin == "cloud") return "missing_on_cloud";
  return s.has_sync_token ? "registered" : "local";
}

}  // namespace

SchoolWithKey GetRegisteredSchoolByCode(Store& store, const std::string& code) {
  pg::Result rows = store.pool.Query("SELECT " + kSchoolColumns +
                                         ", COALESCE(api_key_hash, '') FROM registered_schools"
                                         " WHERE school_code = $1 AND status = 'active'",
                                     code);
  if (rows.empty()) throw NotFound();
  // The hash was appended after the twelve shared columns, so it sits at index 12.
  return SchoolWithKey{ScanSchool(rows[0]), rows[0][kSchoolColumnCount].as<std::string>()};
}

std::vector<RegisteredSchool> ListRegisteredSchools(Store& store) {
  return ListRegisteredSchoolsIn(store, {});
}

std::vector<RegisteredSchool> ListRegisteredSchoolsIn(Store& store,
                                                      const std::vector<int64_t>& ids) {
  std::vector<RegisteredSchool> out;
  // The ids travel as one array literal that is used twice: cardinality 0 switches the filter off,
  // otherwise ANY applies it. A caller whose own filtering leaves no ids must therefore not call
  // this to get an empty list.
  for (const auto& r :
       store.pool.Query("SELECT " + kSchoolColumns +
                            " FROM registered_schools WHERE cardinality($1::bigint[])"
                            " = 0 OR id = ANY($1::bigint[]) ORDER BY id",
                        pg::IntArrayLiteral(ids))) {
    RegisteredSchool s = ScanSchool(r);
    s.sync_state = SyncState(s);
    out.push_back(std::move(s));
  }
  return out;
}

RegisteredSchool RegisterChildNode(Store& store, const ChildRegistration& in,
                                   const std::function<bool(const std::string&)>& may_replace) {
  // Defaults are settled before the transaction, so the insert and the update below write the same
  // name.
  const std::string name = in.name.empty() ? in.code : in.name;
  const std::string kind = in.node_kind.empty() ? "school" : in.node_kind;
  const std::string level = in.node_level.empty() ? "school" : in.node_level;
  RegisteredSchool out;
  store.pool.WithTx([&](pg::Work& tx) {
    // A new code gets its row first, so that a concurrent registration of it waits for this one
    // and then sees the key stored here.
    pg::Exec(tx,
             "INSERT INTO registered_schools (school_code, name, api_key_hash, status)"
             " VALUES ($1, $2, '', 'active') ON CONFLICT (school_code) DO NOTHING",
             in.code, name);
    // The row exists by now, whether just inserted or already there, and the lock is held until
    // the transaction ends. may_replace runs under that lock, so a slow callback holds up other
    // registrations of the same code.
    pg::Result held = pg::Exec(tx,
                               "SELECT COALESCE(api_key_hash, '') FROM registered_schools"
                               " WHERE school_code = $1 FOR UPDATE",
                               in.code);
    // The callback gets an empty string for a new code and also for a disabled child, whose hash
    // DisableRegisteredSchool cleared. Throwing from inside the lambda abandons the transaction,
    // so a row inserted above does not remain after a refusal.
    if (!may_replace(held.empty() ? std::string() : held[0][0].as<std::string>())) {
      throw RegistrationRefused();
    }
    // This also brings a disabled child back to "active". org_origin and cloud_listed are not
    // touched, so a row that came from the cloud list keeps that standing and SyncState below
    // takes it into account.
    out = ScanSchool(pg::Exec(tx,
                              "UPDATE registered_schools SET name = $2, api_key_hash = $3,"
                              " status = 'active', node_kind = $4, node_level = $5,"
                              " callback_url = $6, pull_token = $7, updated_at = now()"
                              " WHERE school_code = $1 RETURNING " +
                                  kSchoolColumns,
                              in.code, name, in.key_hash, kind, level, in.callback_url,
                              in.sealed_pull_token)[0]);
  });
  out.sync_state = SyncState(out);
  return out;
}

// RETURNING makes the changed row visible as a result, so an empty result means no active row had
// the id. Disabling the same child twice therefore throws NotFound the second time.
void DisableRegisteredSchool(Store& store, int64_t school_id) {
  if (store.pool
          .Query("UPDATE registered_schools SET status = 'disabled', api_key_hash = '',"
                 " updated_at = now() WHERE id = $1 AND status = 'active' RETURNING id",
                 school_id)
          .empty()) {
    throw NotFound();
  }
}

// The cheap checks come first and only an "upper" child naming another code costs a query. The
// query walks the reported JSON: with S-2 holding S-3 and S-3 holding S-4, all three codes match.
// The CASE guards turn a missing or non-array "subtree" or "children" into an empty array, because
// jsonb_array_elements raises an error on anything else. The registry check ignores status, so a
// disabled child's code is refused as well.
bool ChildMayNameOrigin(Store& store, const RegisteredSchool& child, const std::string& own_code,
                        const std::string& origin) {
  if (origin == child.school_code) return true;
  // The kind is trimmed and lowercased, so " Upper " counts as "upper"; the origin is compared
  // exactly, so "D-1 " is not "D-1".
  if (origin.empty() || origin == own_code ||
      text::ToLower(text::TrimSpace(child.node_kind)) != "upper") {
    return false;
  }
  // The subtree's nodes at every depth: each entry of "subtree", then each of its "children".
  return pg::Bool(store.pool.QueryRow(
      "WITH RECURSIVE nodes(node) AS ("
      " SELECT e FROM synced_node_summaries s, jsonb_array_elements(CASE"
      " WHEN jsonb_typeof(s.payload_json::jsonb -> 'subtree') = 'array'"
      " THEN s.payload_json::jsonb -> 'subtree' ELSE '[]'::jsonb END) e WHERE s.child_id = $1"
      " UNION ALL"
      " SELECT c FROM nodes, jsonb_array_elements(CASE"
      " WHEN jsonb_typeof(node -> 'children') = 'array' THEN node -> 'children'"
      " ELSE '[]'::jsonb END) c)"
      " SELECT EXISTS (SELECT 1 FROM nodes WHERE node ->> 'code' = $2)"
      " AND NOT EXISTS (SELECT 1 FROM registered_schools WHERE school_code = $2 AND id <> $1)",
      child.id, origin)[0]);
}

// Works on a row of any status, and an id that matches no row passes silently.
void TouchRegisteredSchoolSync(Store& store, int64_t school_id) {
  store.pool.Exec(
      "UPDATE registered_schools SET last_sync_at = now(), updated_at = now() WHERE id = $1",
      school_id);
}

// Leaves last_sync_at alone. The figures are not part of kSchoolColumns, so a RegisteredSchool
// does not show them.
void UpdateSchoolDeviceStats(Store& store, int64_t school_id, int64_t lab_terminals_active,
                             int64_t lab_terminals_total, int64_t byod_active, int64_t byod_total) {
  store.pool.Exec(
      "UPDATE registered_schools SET stats_lab_terminals_active = $2,"
      " stats_lab_terminals_total = $3, stats_byod_active = $4, stats_byod_total = $5,"
      " stats_reported_at = now(), updated_at = now()"
      " WHERE id = $1",
      school_id, lab_terminals_active, lab_terminals_total, byod_active, byod_total);
}

}  // namespace orvella::repository

namespace orvella::repository {

int64_t FirstAdminUserID(Store& store) {
  pg::Result rows =
      store.pool.Query("SELECT id FROM users WHERE role = $1 ORDER BY id LIMIT 1", "admin");
  // Returns 0 rather than throwing, so callers must test for it before using the result as a user
  // id.
  return rows.empty() ? 0 : rows[0][0].as<int64_t>();
}

}  // namespace orvella::repository

namespace orvella::repository {

ChildCallbackPull LoadChildCallbackPull(Store& store, const std::string& code) {
  pg::Result rows = store.pool.Query(
      "SELECT name, COALESCE(callback_url, ''), COALESCE(pull_token, ''),"
      " COALESCE(NULLIF(node_kind, ''), 'school'), COALESCE(node_level, '')"
      " FROM registered_schools WHERE school_code = $1 AND status = 'active'",
      code);
  if (rows.empty()) throw NotFound();
  // The fields are named in the order the struct declares them, as C++ requires, and the indexes
  // follow the SELECT above.
  return ChildCallbackPull{.name = rows[0][0].as<std::string>(),
                           .callback_url = rows[0][1].as<std::string>(),
                           .sealed_pull_token = rows[0][2].as<std::string>(),
                           .node_kind = rows[0][3].as<std::string>(),
                           .node_level = rows[0][4].as<std::string>()};
}

// Storing an empty string has the effect of removing the token, since LoadChildCallbackPull reads
// '' and NULL alike as empty.
void SetRegisteredChildPullToken(Store& store, const std::string& code,
                                 const std::string& sealed_pull_token) {
  store.pool.Exec(
      "UPDATE registered_schools SET pull_token = $2, updated_at = now() WHERE school_code = $1",
      code, sealed_pull_token);
}

}  // namespace orvella::repository
