/*
 * Reads lesson work joined to the active roster, either as rows or as aggregate figures. One FROM
 * clause and one condition builder serve the paged list, the full read and the figures, so the
 * same filter selects the same set in each. BuildOrgGradeSummaryWhere turns a filter into SQL text
 * plus its arguments; each reader puts its own SELECT around that text, runs it on the store's
 * pool and copies the columns out by position. The paged list adds its limit and offset after the
 * shared conditions, so their placeholders come last.
 */
#include "internal/repository/roster/grade_summary.h"

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/identity/teaching_stats.h"
#include "pkg/text/text.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 500;

// Each submission under every active roster row of its student identity, with the class chain,
// the session's experiment and the reviewer.
const std::string kFrom =
    " FROM submissions sub"
    " JOIN sessions s ON s.id = sub.session_id AND s.session_type = 'lesson'"
    " JOIN experiments e ON e.id = s.experiment_id"
    " JOIN org_students os ON os.student_identity_id = sub.student_identity_id AND os.is_active"
    " JOIN org_classes oc ON oc.id = os.org_class_id"
    " JOIN majors m ON m.id = oc.major_id"
    " JOIN colleges c ON c.id = m.college_id"
    " LEFT JOIN users ru ON ru.id = sub.reviewed_by";

// COALESCE passes over null only, so a final score of 0 still beats a score of 90. The result is
// null when neither score is set.
const std::string kScore = "COALESCE(sub.final_score, sub.score)";

// The column order is tied to ScanOrgGradeSummaryRows, which reads indexes 0 to 24; a column added
// in the middle shifts every later index. The string is built from kScore and kFrom at start-up,
// so it must stay below both. The last column reduces the report to a yes or no, so its text is
// not fetched.
const std::string kRowSelect =
    "SELECT sub.id, s.id, COALESCE(s.title, ''), c.id, c.name, m.id, m.name, oc.id, oc.name, "
    "os.id, os.student_no, os.name, e.id, COALESCE(e.name, ''), COALESCE(e.subject, ''), "
    "sub.seat_no, sub.status, " +
    kScore +
    ", COALESCE(sub.review_comment, ''), "
    "COALESCE(NULLIF(ru.display_name, ''), NULLIF(ru.username, ''), ''), " +
    pg::Micros("sub.submitted_at") + ", " + pg::Micros("sub.reviewed_at") + ", " +
    pg::Micros("s.started_at") + ", " + pg::Micros("s.ended_at") +
    ", COALESCE(sub.student_report, '') <> ''" + kFrom;

const std::string kOrder =
    " ORDER BY COALESCE(sub.reviewed_at, sub.submitted_at, s.ended_at, sub.created_at) DESC, "
    "sub.id DESC, os.id";

std::vector<OrgGradeSummaryRow> ScanOrgGradeSummaryRows(const pg::Result& rows) {
  std::vector<OrgGradeSummaryRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    OrgGradeSummaryRow x;
    x.submission_id = r[0].as<int64_t>();
    x.session_id = r[1].as<int64_t>();
    x.session_title = r[2].as<std::string>();
    x.college_id = r[3].as<int64_t>();
    x.college_name = r[4].as<std::string>();
    x.major_id = r[5].as<int64_t>();
    x.major_name = r[6].as<std::string>();
    x.org_class_id = r[7].as<int64_t>();
    x.org_class_name = r[8].as<std::string>();
    x.student_id = r[9].as<int64_t>();
    x.student_no = r[10].as<std::string>();
    x.student_name = r[11].as<std::string>();
    x.experiment_id = r[12].as<int64_t>();
    x.experiment_name = r[13].as<std::string>();
    // The query has already turned a null name into '', so null and empty names both get the label
    // here.
    if (x.experiment_name.empty()) x.experiment_name = kUnnamedExperiment;
    x.subject = r[14].as<std::string>();
    x.seat_no = r[15].as<std::string>();
    x.status = r[16].as<std::string>();
    // A null score stays unset, which keeps ungraded work apart from a score of 0.
    x.score = pg::OptInt(r[17]);
    x.review_comment = r[18].as<std::string>();
    x.reviewer_name = r[19].as<std::string>();
    x.submitted_at = pg::OptTime(r[20]);
    x.reviewed_at = pg::OptTime(r[21]);
    x.started_at = pg::OptTime(r[22]);
    x.ended_at = pg::OptTime(r[23]);
    if (x.started_at && x.ended_at) {
      const int64_t seconds =
          std::chrono::duration_cast<std::chrono::seconds>(*x.ended_at - *x.started_at).count();
      // A start 2 hours ago with an end 3 hours ago gives -3600, stored as 0.
      x.duration_seconds = seconds < 0 ? 0 : seconds;
    }
    x.has_report = r[24].as<bool>();
    out.push_back(std::move(x));
  }
  return out;
}

}  // namespace

// The comparison is made in 64 bits before narrowing, so 5000000000 becomes 500 and is not cut
// down by the cast.
int EffectiveGradeSummaryLimit(int64_t limit) {
  if (limit <= 0) return kDefaultLimit;
  return limit > kMaxLimit ? kMaxLimit : static_cast<int>(limit);
}

OrgGradeSummaryWhere BuildOrgGradeSummaryWhere(int first_placeholder,
                                               const OrgGradeSummaryFilter& filter) {
  OrgGradeSummaryWhere w;
  // These two conditions need no argument and are always present, so the joined text is never
  // empty and can follow WHERE directly.
  std::vector<std::string> conds = {"sub.status IN ('submitted', 'reviewed')",
                                    "sub.student_identity_id IS NOT NULL"};
  // The placeholder of the value just added.
  auto bind = [&](const auto& value) {
    w.args.Add(value);
    // The value is already counted in size(), hence the -1: starting from 3, the first value gets
    // 3 + 1 - 1 = $3.
    return "$" + std::to_string(first_placeholder + static_cast<int>(w.args.size()) - 1);
  };
  if (filter.college_id > 0) conds.push_back("c.id = " + bind(filter.college_id));
  if (filter.major_id > 0) conds.push_back("m.id = " + bind(filter.major_id));
  if (filter.org_class_id > 0) conds.push_back("oc.id = " + bind(filter.org_class_id));
  if (filter.experiment_id > 0) conds.push_back("e.id = " + bind(filter.experiment_id));
  const std::string q = text::TrimSpace(filter.q);
  if (!q.empty()) {
    // One argument serves both ILIKE tests, so its placeholder appears twice in the text.
    const std::string p = bind("%" + q + "%");
    conds.push_back("(os.name ILIKE " + p + " OR os.student_no ILIKE " + p + ")");
  }
  if (!filter.is_admin && filter.user_id > 0) {
    // EXISTS keeps a row single when several assignments cover its class, where a join would
    // repeat it and inflate the counts. The branches exclude one another: an assignment with
    // class, major and college set reaches its class alone.
    conds.push_back("EXISTS (SELECT 1 FROM teacher_org_assignments toa WHERE toa.user_id = " +
                    bind(filter.user_id) +
                    " AND ((COALESCE(toa.org_class_id, 0) > 0 AND toa.org_class_id = oc.id)"
                    " OR (COALESCE(toa.org_class_id, 0) <= 0 AND COALESCE(toa.major_id, 0) > 0"
                    " AND toa.major_id = m.id)"
                    " OR (COALESCE(toa.org_class_id, 0) <= 0 AND COALESCE(toa.major_id, 0) <= 0"
                    " AND COALESCE(toa.college_id, 0) > 0 AND toa.college_id = c.id)))");
  }
  w.sql = text::Join(conds, " AND ");
  return w;
}

std::vector<OrgGradeSummaryRow> ListOrgGradeSummary(Store& store,
                                                    const OrgGradeSummaryFilter& filter) {
  OrgGradeSummaryWhere w = BuildOrgGradeSummaryWhere(1, filter);
  const int limit = EffectiveGradeSummaryLimit(filter.limit);
  std::string sql = kRowSelect + " WHERE " + w.sql + kOrder;
  // The position Add returns serves as the placeholder number because the conditions start at $1;
  // with no optional filter this gives LIMIT $1 OFFSET $2.
  sql += " LIMIT $" + std::to_string(w.args.Add(limit));
  sql += " OFFSET $" + std::to_string(w.args.Add(filter.offset));
  return ScanOrgGradeSummaryRows(store.pool.Query(sql, w.args));
}

std::vector<OrgGradeSummaryRow> ListAllOrgGradeSummary(Store& store,
                                                       const OrgGradeSummaryFilter& filter) {
  OrgGradeSummaryWhere w = BuildOrgGradeSummaryWhere(1, filter);
  return ScanOrgGradeSummaryRows(store.pool.Query(kRowSelect + " WHERE " + w.sql + kOrder, w.args));
}

OrgGradeSummaryStats GetOrgGradeSummaryStats(Store& store, const OrgGradeSummaryFilter& filter) {
  OrgGradeSummaryWhere w = BuildOrgGradeSummaryWhere(1, filter);
  // An aggregate without GROUP BY returns one row even when nothing matches: the counts are 0, the
  // average falls back to 0, and the extremes are null. count() over the score skips ungraded
  // work, as avg does.
  pg::Row r = store.pool.QueryRow("SELECT count(*), count(" + kScore + "), COALESCE(avg(" + kScore +
                                      ")::float8, 0), max(" + kScore + "), min(" + kScore +
                                      "), count(DISTINCT os.id)" + kFrom + " WHERE " + w.sql,
                                  w.args);
  OrgGradeSummaryStats s;
  s.total_count = r[0].as<int64_t>();
  s.scored_count = r[1].as<int64_t>();
  s.avg_score = r[2].as<double>();
  s.max_score = pg::OptInt(r[3]);
  s.min_score = pg::OptInt(r[4]);
  s.student_count = r[5].as<int64_t>();
  return s;
}

}  // namespace orvella::repository
