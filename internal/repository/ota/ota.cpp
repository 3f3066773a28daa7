/*
 * Stores and reads update releases in ota_releases, keeping the current flag in step with each
 * publication or switch. Every statement that returns a release lists its fields through
 * Columns(), and FromRow reads them back by position, so those two must change together. The two
 * writers clear the component's old flag and set the new one inside a single transaction, so other
 * sessions do not see the state between the steps. One() turns an empty result into NotFound for
 * the single-row calls.
 */
#include "internal/repository/ota/ota.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/ota/ota_json.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order here fixes the indexes 0 to 10 in FromRow. The text is built on the first call and
// serves both SELECT and RETURNING. NULL release notes are read as "".
const std::string& Columns() {
  static const std::string cols =
      "id, component, version, bucket, object_key, coalesce(release_notes, ''), size_bytes,"
      " sha256, download_url, is_current, " +
      pg::Micros("published_at");
  return cols;
}

OtaRelease FromRow(const pg::Row& r) {
  OtaRelease o;
  o.id = r[0].as<int64_t>();
  o.component = r[1].as<std::string>();
  o.version = r[2].as<std::string>();
  o.bucket = r[3].as<std::string>();
  o.object_key = r[4].as<std::string>();
  o.release_notes = r[5].as<std::string>();
  o.size_bytes = r[6].as<int64_t>();
  o.sha256 = r[7].as<std::string>();
  o.download_url = r[8].as<std::string>();
  o.is_current = r[9].as<bool>();
  o.published_at = pg::Time(r[10]);
  return o;
}

OtaRelease One(const pg::Result& r) {
  if (r.empty()) throw NotFound();
  return FromRow(r[0]);
}

}  // namespace

OtaRelease GetCurrentOtaRelease(Store& store, const std::string& component) {
  // With no flagged row for the component the result is empty, and One() throws.
  return One(store.pool.Query("SELECT " + Columns() +
                                  " FROM ota_releases WHERE component = $1 AND is_current"
                                  " ORDER BY id DESC LIMIT 1",
                              component));
}

OtaRelease PublishOtaRelease(Store& store, const OtaPublication& p) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // This may also clear the very row that is about to be rewritten; the upsert below sets it
    // again because EXCLUDED.is_current is then true.
    if (p.make_current) {
      pg::Exec(tx, "UPDATE ota_releases SET is_current = false WHERE component = $1 AND is_current",
               p.component);
    }
    // The OR keeps a current release current when it is published again without make_current:
    // false OR true stays true. The alias o is needed because a bare is_current would be ambiguous
    // between the stored row and EXCLUDED. Both the insert and the update return a row, so One()
    // finds one here.
    return One(pg::Exec(
        tx,
        "INSERT INTO ota_releases AS o (component, version, bucket, object_key, release_notes,"
        " size_bytes, sha256, download_url, is_current)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"
        " ON CONFLICT (component, version) DO UPDATE SET bucket = EXCLUDED.bucket,"
        "   object_key = EXCLUDED.object_key, release_notes = EXCLUDED.release_notes,"
        "   size_bytes = EXCLUDED.size_bytes, sha256 = EXCLUDED.sha256,"
        "   download_url = EXCLUDED.download_url,"
        "   is_current = EXCLUDED.is_current OR o.is_current, published_at = now()"
        " RETURNING " +
            Columns(),
        p.component, p.version, p.bucket, p.object_key, p.release_notes, p.size_bytes, p.sha256,
        p.download_url, p.make_current));
  });
}

std::vector<OtaRelease> ListOtaReleases(Store& store, const std::string& component) {
  // An empty $1 makes the first half of the condition true for every row. The ID settles the order
  // of releases with the same published_at.
  const pg::Result r = store.pool.Query("SELECT " + Columns() +
                                            " FROM ota_releases WHERE ($1 = '' OR component = $1)"
                                            " ORDER BY published_at DESC, id DESC LIMIT 20",
                                        component);
  std::vector<OtaRelease> out;
  out.reserve(r.size());
  for (const auto& row : r) out.push_back(FromRow(row));
  return out;
}

OtaRelease SetCurrentOtaRelease(Store& store, int64_t id) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // FOR UPDATE locks the row until the transaction ends, so it cannot be deleted or moved to
    // another component between this read and the updates. An unknown ID throws before anything is
    // written.
    const pg::Result found =
        pg::Exec(tx, "SELECT component FROM ota_releases WHERE id = $1 FOR UPDATE", id);
    if (found.empty()) throw NotFound();
    const std::string component = found[0][0].as<std::string>();
    // The chosen row is excluded because the next statement sets its flag and published_at
    // together.
    pg::Exec(tx,
             "UPDATE ota_releases SET is_current = false"
             " WHERE component = $1 AND is_current AND id <> $2",
             component, id);
    return One(pg::Exec(tx,
                        "UPDATE ota_releases SET is_current = true, published_at = now()"
                        " WHERE id = $1 RETURNING " +
                            Columns(),
                        id));
  });
}

web::ojson ToJSON(const OtaRelease& r) {
  web::ojson j = {{"id", r.id},
                  {"component", r.component},
                  {"version", r.version},
                  {"bucket", r.bucket},
                  {"object_key", r.object_key}};
  // Empty notes and digest drop their keys instead of being sent as "". download_url is not part
  // of this form.
  if (!r.release_notes.empty()) j["release_notes"] = r.release_notes;
  j["size_bytes"] = r.size_bytes;
  if (!r.sha256.empty()) j["sha256"] = r.sha256;
  j["is_current"] = r.is_current;
  j["published_at"] = text::FormatRFC3339(r.published_at);
  return j;
}

}  // namespace orvella::repository
