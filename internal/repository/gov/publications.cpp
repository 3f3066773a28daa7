/*
 * Stores publications with their adoption marks, and beside them the profile row, plans, project
 * materials and a short index of session recordings. A publication either starts here as a draft
 * that is its own origin, or arrives with an origin code and id and is upserted as published.
 * Adoption lives in a separate table keyed by publication, so refreshing a publication does not
 * disturb the choice made for it. Publication reads share one column list and one row reader,
 * which must stay in step.
 */
#include "internal/repository/core/errors.h"
#include "internal/repository/gov/gov.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order here is the order PublicationFromRow reads by position. The names carry the prefix p,
// so each statement using the list must give gov_publications that alias, the INSERT in
// CreateGovPublication included.
constexpr char kPublicationColumns[] =
    "p.id, p.kind, p.title, p.body, p.subject, p.times_required, p.required, p.origin_code,"
    " p.origin_id, p.status";

// Reads columns 0 to 9 and leaves adopted at its default. A query may append further columns after
// these, as ListGovPublications does with column 10.
GovPublication PublicationFromRow(const pg::Row& row) {
  GovPublication p;
  p.id = pg::Int(row[0]);
  p.kind = pg::Text(row[1]);
  p.title = pg::Text(row[2]);
  p.body = pg::Text(row[3]);
  p.subject = pg::Text(row[4]);
  p.times_required = pg::Int(row[5]);
  p.required = pg::Bool(row[6]);
  p.origin_code = pg::Text(row[7]);
  p.origin_id = pg::Int(row[8]);
  p.status = pg::Text(row[9]);
  return p;
}

}  // namespace

// The profile is a single row with id 1. This only updates it: when that row is absent nothing is
// written and no error is raised.
void UpdateGovProfile(Store& store, const GovProfile& p) {
  store.pool.Exec(
      "UPDATE gov_profile SET level = $1, node_name = $2, public_base_url = $3,"
      " updated_at = now() WHERE id = 1",
      p.level, p.node_name, p.public_base_url);
}

// The left join keeps publications that have no adoption mark; an inner join would drop them from
// the list. Newest ids come first.
std::vector<GovPublication> ListGovPublications(Store& store) {
  pg::Result r = store.pool.Query(std::string("SELECT ") + kPublicationColumns +
                                  ", c.adopted FROM gov_publications p"
                                  " LEFT JOIN gov_catalog_refs c ON c.publication_id = p.id"
                                  " ORDER BY p.id DESC");
  std::vector<GovPublication> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    GovPublication p = PublicationFromRow(row);
    // A null means there is no mark for this publication, so adopted keeps its default.
    if (!row[10].is_null()) p.adopted = pg::Bool(row[10]);
    out.push_back(std::move(p));
  }
  return out;
}

// Unlike the full list, this one runs from the oldest id to the newest and does not load the
// adoption mark.
std::vector<GovPublication> ListPublishedGov(Store& store) {
  pg::Result r = store.pool.Query(std::string("SELECT ") + kPublicationColumns +
                                  " FROM gov_publications p WHERE p.status = 'published'"
                                  " ORDER BY p.id");
  std::vector<GovPublication> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(PublicationFromRow(row));
  return out;
}

// The id, origin_id and status in the argument are not used: the row always starts as 'draft', and
// the result is read back from what was stored. If the sequence yields 42, both id and origin_id
// become 42, which gives the row a non-zero origin that UpsertGovPublication can match later.
GovPublication CreateGovPublication(Store& store, const std::string& origin_code,
                                    const GovPublication& p) {
  // The origin id is the row's own: one statement takes the id from the sequence first.
  pg::Row row = store.pool.QueryRow(
      std::string("WITH n AS (SELECT nextval(pg_get_serial_sequence('gov_publications', 'id'))"
                  " AS id)"
                  " INSERT INTO gov_publications AS p (id, kind, title, body, subject,"
                  " times_required, required, origin_code, origin_id, status)"
                  " SELECT n.id, $1, $2, $3, $4, $5, $6, $7, n.id, 'draft' FROM n RETURNING ") +
          kPublicationColumns,
      p.kind, p.title, p.body, p.subject, p.times_required, p.required, origin_code);
  return PublicationFromRow(row);
}

// A row with the same kind, origin code and origin id is overwritten and set to 'published',
// whatever its status was. The conflict target covers only rows with origin_id <> 0, so a
// publication with origin id 0 is inserted anew on each call. The mark uses DO NOTHING, so an item
// already marked as not adopted stays that way when its publication arrives again.
void UpsertGovPublication(Store& store, const GovPublication& p) {
  // One statement: the row by its origin, and a catalogue item's first mark (adopted) unless
  // the node has one already.
  store.pool.Exec(
      "WITH up AS (INSERT INTO gov_publications (kind, title, body, subject, times_required,"
      " required, origin_code, origin_id, status)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 'published')"
      " ON CONFLICT (kind, origin_code, origin_id) WHERE origin_id <> 0 DO UPDATE SET"
      " title = EXCLUDED.title, body = EXCLUDED.body, subject = EXCLUDED.subject,"
      " times_required = EXCLUDED.times_required, required = EXCLUDED.required,"
      " status = 'published', updated_at = now() RETURNING id, kind)"
      " INSERT INTO gov_catalog_refs (publication_id, adopted)"
      " SELECT id, TRUE FROM up WHERE kind = 'catalog'"
      " ON CONFLICT (publication_id) DO NOTHING",
      p.kind, p.title, p.body, p.subject, p.times_required, p.required, p.origin_code, p.origin_id);
}

// The count of changed rows doubles as the existence check, so no separate read is needed. The
// status text is stored as given.
void SetGovPublicationStatus(Store& store, int64_t id, const std::string& status) {
  if (store.pool.Exec("UPDATE gov_publications SET status = $2, updated_at = now() WHERE id = $1",
                      id, status) == 0) {
    throw NotFound();
  }
}

// Overwrites an existing mark, where UpsertGovPublication only supplies a first one. The last call
// wins.
void SetGovCatalogRef(Store& store, int64_t publication_id, bool adopted) {
  store.pool.Exec(
      "INSERT INTO gov_catalog_refs (publication_id, adopted) VALUES ($1, $2)"
      " ON CONFLICT (publication_id) DO UPDATE SET adopted = EXCLUDED.adopted,"
      " updated_at = now()",
      publication_id, adopted);
}

// The publication of a plan is optional, hence OptInt for that column.
std::vector<GovPlan> ListGovPlans(Store& store) {
  pg::Result r = store.pool.Query(
      "SELECT id, title, semester, publication_id, content FROM gov_plans ORDER BY id DESC");
  std::vector<GovPlan> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = pg::Int(row[0]),
                   .title = pg::Text(row[1]),
                   .semester = pg::Text(row[2]),
                   .publication_id = pg::OptInt(row[3]),
                   .content = pg::Text(row[4])});
  }
  return out;
}

// created_by is written to the row but is not part of the returned plan, which is the argument
// with the generated id.
GovPlan CreateGovPlan(Store& store, std::optional<int64_t> created_by, const GovPlan& p) {
  GovPlan out = p;
  out.id = pg::Int(store.pool.QueryRow(
      "INSERT INTO gov_plans (title, semester, publication_id, content, created_by)"
      " VALUES ($1, $2, $3, $4, $5) RETURNING id",
      p.title, p.semester, p.publication_id, p.content, created_by)[0]);
  return out;
}

std::vector<GovRecordingEntry> ListRecordingIndex(Store& store, int n) {
  // A value out of range falls back to 20 and is not clamped to the nearest bound: 0 and 51 both
  // give 20, while 50 stays 50.
  if (n < 1 || n > 50) n = 20;
  pg::Result r = store.pool.Query(
      "SELECT id, role, session_id, size_bytes, status FROM session_recordings"
      " ORDER BY id DESC LIMIT $1",
      static_cast<int64_t>(n));
  std::vector<GovRecordingEntry> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = pg::Int(row[0]),
                   .role = pg::Text(row[1]),
                   .session_id = pg::Int(row[2]),
                   .size_bytes = pg::Int(row[3]),
                   .status = pg::Text(row[4])});
  }
  return out;
}

std::vector<GovProject> ListGovProjects(Store& store) {
  pg::Result r = store.pool.Query(
      "SELECT id, title, stage, content FROM gov_project_materials ORDER BY id DESC");
  std::vector<GovProject> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = pg::Int(row[0]),
                   .title = pg::Text(row[1]),
                   .stage = pg::Text(row[2]),
                   .content = pg::Text(row[3])});
  }
  return out;
}

// Works on its own copy of the project, so the caller's object does not receive the new id; only
// the returned one does.
GovProject CreateGovProject(Store& store, std::optional<int64_t> created_by, GovProject p) {
  p.id = pg::Int(
      store.pool.QueryRow("INSERT INTO gov_project_materials (title, stage, content, created_by)"
                          " VALUES ($1, $2, $3, $4) RETURNING id",
                          p.title, p.stage, p.content, created_by)[0]);
  return p;
}

}  // namespace orvella::repository
