/*
 * Brings registered_schools in line with a cloud listing. The upsert marks one code as listed, and
 * the clear takes the mark from rows whose code is absent from its list, so a code upserted but
 * left out of that list loses it again.
 */
#include "internal/repository/upper/cloud_children.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

void UpsertJurisdictionChild(Store& store, const std::string& code, const std::string& name,
                             const std::string& kind, const std::string& level) {
  const std::string k = kind.empty() ? "school" : kind;
  // Falls back to k, not kind: two empty arguments store "school" twice, and "upper" with an empty
  // level stores "upper" twice.
  const std::string l = level.empty() ? k : level;
  // The CASE reads org_origin and api_key_hash as stored before this update.
  store.pool.Exec(
      "INSERT INTO registered_schools (school_code, name, status, node_kind, node_level,"
      " org_origin, cloud_listed) VALUES ($1, $2, 'active', $3, $4, 'cloud', true)"
      " ON CONFLICT (school_code) DO UPDATE SET name = EXCLUDED.name,"
      " node_kind = EXCLUDED.node_kind, node_level = EXCLUDED.node_level, status = 'active',"
      " cloud_listed = true, org_origin = CASE WHEN registered_schools.org_origin = 'local'"
      " AND COALESCE(registered_schools.api_key_hash, '') <> '' THEN 'local' ELSE 'cloud' END,"
      " updated_at = now()",
      code, name, k, l);
}

int64_t ClearCloudListedExcept(Store& store, const std::vector<std::string>& codes) {
  // Testing cloud_listed keeps rows without the mark out of the count and leaves their updated_at
  // alone.
  return static_cast<int64_t>(
      store.pool.Exec("UPDATE registered_schools SET cloud_listed = false, updated_at = now()"
                      " WHERE cloud_listed AND NOT (school_code = ANY($1::text[]))",
                      pg::ArrayLiteral(codes)));
}

}  // namespace orvella::repository
