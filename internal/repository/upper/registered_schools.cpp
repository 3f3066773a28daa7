#include "internal/repository/upper/registered_schools.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

const std::string kSchoolColumns =
    "id, school_code, name, status, COALESCE(NULLIF(node_kind, ''), 'school'),"
    " COALESCE(node_level, ''), " + pg::Micros("last_sync_at");

RegisteredSchool ScanSchool(const pg::Row& r) {
  RegisteredSchool s;
  s.id = r[0].as<int64_t>();
  s.school_code = r[1].as<std::string>();
  s.name = r[2].as<std::string>();
  s.status = r[3].as<std::string>();
  s.node_kind = r[4].as<std::string>();
  s.node_level = r[5].as<std::string>();
  s.last_sync_at = pg::OptTime(r[6]);
  return s;
}

}  // namespace

SchoolWithKey GetRegisteredSchoolByCode(Store& store, const std::string& code) {
  pg::Result rows = store.pool.Query("SELECT " + kSchoolColumns +
                                           ", COALESCE(api_key_hash, '') FROM registered_schools"
                                           " WHERE school_code = $1 AND status = 'active'",
                                       code);
  if (rows.empty()) throw NotFound();
  return SchoolWithKey{ScanSchool(rows[0]), rows[0][7].as<std::string>()};
}

std::vector<RegisteredSchool> ListRegisteredSchools(Store& store) {
  std::vector<RegisteredSchool> out;
  for (const auto& r :
       store.pool.Query("SELECT " + kSchoolColumns + " FROM registered_schools ORDER BY id")) {
    out.push_back(ScanSchool(r));
  }
  return out;
}

void TouchRegisteredSchoolSync(Store& store, int64_t school_id) {
  store.pool.Exec(
      "UPDATE registered_schools SET last_sync_at = now(), updated_at = now() WHERE id = $1",
      school_id);
}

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
  return ChildCallbackPull{.name = rows[0][0].as<std::string>(),
                           .callback_url = rows[0][1].as<std::string>(),
                           .sealed_pull_token = rows[0][2].as<std::string>(),
                           .node_kind = rows[0][3].as<std::string>(),
                           .node_level = rows[0][4].as<std::string>()};
}

void SetRegisteredChildPullToken(Store& store, const std::string& code,
                                 const std::string& sealed_pull_token) {
  store.pool.Exec(
      "UPDATE registered_schools SET pull_token = $2, updated_at = now() WHERE school_code = $1",
      code, sealed_pull_token);
}

}  // namespace orvella::repository
