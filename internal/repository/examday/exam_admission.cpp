/*
 * Stores and reads the settings an exam task has at one school. The reads share one SELECT and one
 * row reader, which depend on the same column order, and differ in their WHERE clause. The write
 * is a single upsert keyed by task and school, followed by the read by ID, so its result also
 * carries the joined school's code and name.
 */
#include "internal/repository/examday/exam_admission.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// ReadParticipation takes these columns by position, so the two change together. The LEFT JOIN
// keeps a participation whose school has no registered_schools row.
const std::string& ParticipationSelect() {
  static const std::string kSql =
      "SELECT p.id, p.exam_task_id, p.school_id, COALESCE(rs.school_code, ''),"
      " COALESCE(rs.name, ''), p.admission_mode, " +
      pg::Micros("p.schedule_window_start") + ", " + pg::Micros("p.schedule_window_end") +
      ", p.venue_hint, p.policy_json::text"
      " FROM exam_task_school_participations p"
      " LEFT JOIN registered_schools rs ON rs.id = p.school_id";
  return kSql;
}

ExamSchoolParticipation ReadParticipation(const pg::Row& r) {
  ExamSchoolParticipation p;
  p.id = pg::Int(r[0]);
  p.exam_task_id = pg::Int(r[1]);
  p.school_id = pg::Int(r[2]);
  p.school_code = pg::Text(r[3]);
  p.school_name = pg::Text(r[4]);
  p.admission_mode = pg::Text(r[5]);
  p.schedule_window_start = pg::OptTime(r[6]);
  p.schedule_window_end = pg::OptTime(r[7]);
  p.venue_hint = pg::Text(r[8]);
  p.policy_json = pg::Text(r[9]);
  return p;
}

// None is passed on as SQL NULL, so the column ends up without a time.
std::optional<std::string> TimeText(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return std::nullopt;
  return text::FormatRFC3339Nano(*t);
}

ExamSchoolParticipation OneParticipation(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return ReadParticipation(rows[0]);
}

}  // namespace

// Replaces, does not merge: an input without a window start or end clears the stored one.
// RETURNING gives the ID on the insert and the update path alike. The read-back is a separate
// statement, so it can already show a later writer's values.
ExamSchoolParticipation UpsertExamSchoolParticipation(Store& store,
                                                      const ExamSchoolParticipationInput& in) {
  // Empty text is not valid JSON, and the ::jsonb cast would reject it.
  const std::string policy = in.policy_json.empty() ? std::string("{}") : in.policy_json;
  const int64_t id = pg::Int(store.pool.QueryRow(
      "INSERT INTO exam_task_school_participations (exam_task_id, school_id, admission_mode,"
      " schedule_window_start, schedule_window_end, venue_hint, policy_json)"
      " VALUES ($1, $2, $3, $4::timestamptz, $5::timestamptz, $6, $7::jsonb)"
      " ON CONFLICT (exam_task_id, school_id) DO UPDATE SET"
      " admission_mode = EXCLUDED.admission_mode,"
      " schedule_window_start = EXCLUDED.schedule_window_start,"
      " schedule_window_end = EXCLUDED.schedule_window_end,"
      " venue_hint = EXCLUDED.venue_hint, policy_json = EXCLUDED.policy_json, updated_at = now()"
      " RETURNING id",
      in.exam_task_id, in.school_id, NormalizeAdmissionMode(in.admission_mode),
      TimeText(in.schedule_window_start), TimeText(in.schedule_window_end), in.venue_hint,
      policy)[0]);
  return GetExamSchoolParticipation(store, id);
}

ExamSchoolParticipation GetExamSchoolParticipation(Store& store, int64_t id) {
  static const std::string kSql = ParticipationSelect() + " WHERE p.id = $1";
  return OneParticipation(store.pool.Query(kSql, id));
}

// At most one row can match: the upsert's ON CONFLICT needs a unique index over task and school.
ExamSchoolParticipation GetExamSchoolParticipationBySchool(Store& store, int64_t task_id,
                                                           int64_t school_id) {
  static const std::string kSql =
      ParticipationSelect() + " WHERE p.exam_task_id = $1 AND p.school_id = $2";
  return OneParticipation(store.pool.Query(kSql, task_id, school_id));
}

// The ID settles equal codes, so the order is fixed. A task without participations gives an empty
// list, not NotFound.
std::vector<ExamSchoolParticipation> ListExamSchoolParticipations(Store& store, int64_t task_id) {
  static const std::string kSql = ParticipationSelect() +
                                  " WHERE p.exam_task_id = $1"
                                  " ORDER BY COALESCE(rs.school_code, ''), p.id";
  std::vector<ExamSchoolParticipation> out;
  for (const pg::Row& r : store.pool.Query(kSql, task_id)) out.push_back(ReadParticipation(r));
  return out;
}

}  // namespace orvella::repository
