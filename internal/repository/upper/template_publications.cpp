/*
 * Numbers, stores and hands out template publications, one table row per experiment, child and
 * version. Publishing locks the pairs, takes their next versions and inserts the rows in one
 * transaction; the audit rows follow after it. A row starts as 'pending', and the pending list and
 * the verify step see it until marking turns it 'delivered'; nothing here turns it back. The
 * shared column list and the row reader agree by position only, so they must change together.
 */
#include "internal/repository/upper/template_publications.h"

#include <algorithm>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/upper/downlink_audit.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Each statement using this list must give the table the alias p, which is why the inserts say "AS
// p". Extra columns may only be appended after it, since the reader counts from 0.
const std::string kPublicationColumns =
    "p.id, p.experiment_id, p.school_id, p.version, p.auto_enable,"
    " p.status, " +
    pg::Micros("p.published_at") + ", " + pg::Micros("p.delivered_at");

// Reads indexes 0 to 7 and leaves school_code and school_name empty for the caller to fill.
// delivered_at is optional because a pending row has none.
TemplatePublication ScanPublication(const pg::Row& r) {
  TemplatePublication p;
  p.id = r[0].as<int64_t>();
  p.experiment_id = r[1].as<int64_t>();
  p.school_id = r[2].as<int64_t>();
  p.version = r[3].as<int>();
  p.auto_enable = r[4].as<bool>();
  p.status = r[5].as<std::string>();
  p.published_at = pg::Time(r[6]);
  p.delivered_at = pg::OptTime(r[7]);
  return p;
}

// A document can be missing as empty text or as the JSON literal null; both give the stand-by
// document. With "[]" as the stand-by, "null" becomes "[]" and "[1]" stays as it is.
std::string DocOr(const std::string& s, const char* empty) {
  return s.empty() || s == "null" ? empty : s;
}

// One "template" audit row per new publication; nothing is lost when it fails.
void AuditPublications(Store& store, int64_t experiment_id,
                       const std::vector<TemplatePublication>& pubs) {
  // The lists are parallel: index i in each describes pubs[i], and unnest zips them back into one
  // row per publication. Every push must therefore happen for every publication. Code and name
  // come from the publication itself, so the caller has to fill them first.
  std::vector<int64_t> ids, children;
  std::vector<std::string> codes, names, versions;
  for (const TemplatePublication& p : pubs) {
    ids.push_back(p.id);
    children.push_back(p.school_id);
    codes.push_back(p.school_code);
    names.push_back(p.school_name);
    versions.push_back(std::to_string(p.version));
  }
  // A single statement writes all rows, so either each publication gets its audit row or none
  // does.
  try {
    store.pool.Exec(
        "INSERT INTO sync_downlink_audit (kind, publication_id, child_id, child_code, child_name,"
        " status, detail_json) SELECT $1, u.pid, u.cid, u.code, u.name, 'pending',"
        " json_build_object('experiment_id', $2::bigint, 'version', u.ver)"
        " FROM unnest($3::bigint[], $4::bigint[], $5::text[], $6::text[], $7::int[])"
        " AS u(pid, cid, code, name, ver)",
        kDownlinkTemplate, experiment_id, IDArrayLiteral(ids), IDArrayLiteral(children),
        pg::ArrayLiteral(codes), pg::ArrayLiteral(names), pg::ArrayLiteral(versions));
  } catch (const std::exception& e) {
    SkipStep("audit template publications", e, {{"experiment_id", experiment_id}});
    // The audit is a record of the hand-over, not part of it.
  }
}

}  // namespace

// MAX over no rows is NULL, which COALESCE turns into 0, so the first version is 1. The number is
// only read, not reserved: another publication may take it before the caller inserts.
int GetNextTemplateVersion(Store& store, int64_t experiment_id, int64_t school_id) {
  return store.pool
      .QueryRow(
          "SELECT COALESCE(MAX(version), 0) + 1 FROM template_publications"
          " WHERE experiment_id = $1 AND school_id = $2",
          experiment_id, school_id)[0]
      .as<int>();
}

TemplatePublication CreateTemplatePublication(Store& store, int64_t experiment_id,
                                              int64_t school_id, int version, bool auto_enable) {
  // Status and times are not given here; the table's defaults supply them and RETURNING brings
  // them back.
  return ScanPublication(store.pool.QueryRow(
      "INSERT INTO template_publications AS p (experiment_id, school_id, version, auto_enable)"
      " VALUES ($1, $2, $3, $4) RETURNING " +
          kPublicationColumns,
      experiment_id, school_id, version, auto_enable));
}

std::vector<TemplatePublication> PublishTemplateToSchools(
    Store& store, int64_t experiment_id, const std::vector<RegisteredSchool>& targets,
    bool auto_enable) {
  if (targets.empty()) return {};
  std::vector<int64_t> ids;
  for (const RegisteredSchool& t : targets) ids.push_back(t.id);
  const std::string list = IDArrayLiteral(ids);
  std::vector<TemplatePublication> out;
  // Locking and reading are separate statements on purpose. Under read committed a statement's
  // snapshot is taken when it starts, so a combined one could wait for the lock and still read the
  // old MAX.
  store.pool.WithTx([&](pg::Work& tx) {
    // Should this body run more than once, rows from an earlier run must not remain.
    out.clear();
    // One lock per pair of experiment and child, taken in child order; held to the commit, so
    // the next statement sees every version a concurrent publish has committed.
    pg::Exec(tx,
             "SELECT pg_advisory_xact_lock(hashtextextended('template_publication:' || $1::text"
             " || ':' || x.s::text, 0)) FROM (SELECT DISTINCT u.s FROM unnest($2::bigint[])"
             " AS u(s) ORDER BY u.s) x",
             experiment_id, list);
    // WITH ORDINALITY keeps the target's position, and row_number counts repeats of one child
    // within this call. For targets b, a, b, where a already has version 1 and b has none, the
    // versions are 0+1, 1+1 and 0+2, that is 1, 2, 2.
    pg::Result rows = pg::Exec(
        tx,
        "WITH t AS (SELECT u.s AS school_id, u.ord FROM unnest($2::bigint[]) WITH ORDINALITY"
        " AS u(s, ord)), n AS (SELECT t.school_id, t.ord, (COALESCE((SELECT MAX(q.version)"
        " FROM template_publications q WHERE q.experiment_id = $1 AND q.school_id ="
        " t.school_id), 0) + row_number() OVER (PARTITION BY t.school_id ORDER BY t.ord))::int"
        " AS version FROM t) INSERT INTO template_publications AS p (experiment_id, school_id,"
        " version, auto_enable) SELECT $1, n.school_id, n.version, $3 FROM n ORDER BY n.ord"
        " RETURNING " +
            kPublicationColumns,
        experiment_id, list, auto_enable);
    for (const auto& r : rows) out.push_back(ScanPublication(r));
  });
  // Ids follow the insert order, which is the target order.
  std::sort(out.begin(), out.end(),
            [](const TemplatePublication& a, const TemplatePublication& b) { return a.id < b.id; });
  for (size_t i = 0; i < out.size() && i < targets.size(); ++i) {
    out[i].school_code = targets[i].school_code;
    out[i].school_name = targets[i].name;
  }
  // Runs after the transaction, so a failed audit insert cannot roll the publications back. It
  // also has to follow the loop above, which supplies the codes and names it records.
  AuditPublications(store, experiment_id, out);
  return out;
}

std::vector<TemplatePublication> ListTemplatePublications(Store& store, int64_t experiment_id) {
  // An experiment id of 0 or less makes the first half of the condition true and lists all
  // experiments. The two school columns land at indexes 8 and 9, right behind the shared ones.
  pg::Result rows = store.pool.Query("SELECT " + kPublicationColumns +
                                         ", s.school_code, s.name FROM template_publications p"
                                         " JOIN registered_schools s ON s.id = p.school_id"
                                         " WHERE ($1 <= 0 OR p.experiment_id = $1)"
                                         " ORDER BY p.published_at DESC, p.id DESC LIMIT $2",
                                     experiment_id, kTemplatePublicationListLimit);
  std::vector<TemplatePublication> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    TemplatePublication p = ScanPublication(r);
    p.school_code = r[8].as<std::string>();
    p.school_name = r[9].as<std::string>();
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<TemplateItem> ListPendingTemplatesForSchool(Store& store, int64_t school_id) {
  // The content is joined from experiments at query time, so an edit made after publishing reaches
  // a child that has not yet acknowledged. The select list has its own order, matched by the
  // indexes 0 to 12 below.
  pg::Result rows = store.pool.Query(
      "SELECT p.id, p.experiment_id, p.version, e.name, e.subject, e.grade_level,"
      " COALESCE(e.summary, ''), COALESCE(e.purpose, ''), COALESCE(e.principle, ''),"
      " e.steps_json::text, e.media_json::text, p.auto_enable, " +
          pg::Micros("p.published_at") +
          " FROM template_publications p JOIN experiments e ON e.id = p.experiment_id"
          " WHERE p.school_id = $1 AND p.status = 'pending' ORDER BY p.published_at, p.id",
      school_id);
  std::vector<TemplateItem> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    TemplateItem it;
    it.publication_id = r[0].as<int64_t>();
    it.template_id = r[1].as<int64_t>();
    it.version = r[2].as<int>();
    it.name = r[3].as<std::string>();
    it.subject = r[4].as<std::string>();
    it.grade_level = r[5].as<std::string>();
    it.summary = r[6].as<std::string>();
    it.purpose = r[7].as<std::string>();
    it.principle = r[8].as<std::string>();
    it.steps_json = DocOr(pg::Text(r[9]), "[]");
    it.media_json = DocOr(pg::Text(r[10]), "{}");
    it.auto_enable = r[11].as<bool>();
    it.published_at = pg::Time(r[12]);
    out.push_back(std::move(it));
  }
  return out;
}

void MarkTemplatePublicationsDelivered(Store& store, int64_t school_id,
                                       const std::vector<int64_t>& publication_ids) {
  if (publication_ids.empty()) return;
  // The status condition makes a repeated acknowledgement harmless: a delivered row no longer
  // matches and keeps its first delivered_at. The school condition keeps one child from
  // acknowledging another's publication.
  store.pool.Exec(
      "UPDATE template_publications SET status = 'delivered', delivered_at = now()"
      " WHERE school_id = $1 AND status = 'pending' AND id = ANY($2::bigint[])",
      school_id, IDArrayLiteral(publication_ids));
}

void VerifyPendingTemplatePublication(Store& store, int64_t publication_id, int64_t school_id,
                                      int64_t experiment_id) {
  // A wrong child, a wrong experiment, an unknown id and an already delivered publication all end
  // in the same NotFound.
  if (store.pool
          .Query("SELECT 1 FROM template_publications WHERE id = $1 AND school_id = $2"
                 " AND experiment_id = $3 AND status = 'pending'",
                 publication_id, school_id, experiment_id)
          .empty()) {
    throw NotFound();
  }
}

}  // namespace orvella::repository
