/*
 * Reads a student's scored exam work and turns it into JSON. ScoresCTE holds the shared rule of
 * which submissions belong to the student; ListScores adds the query for single scores and
 * ListFigures the one for figures per experiment. The public functions choose the experiment
 * filter and the limit, and the to_json overloads write the rows out. All times leave the database
 * as microseconds and become text in TimeText.
 */
#include "internal/repository/student_scores.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "internal/repository/errors.h"
#include "internal/repository/teaching_stats.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// The first slot of a session (by ID): it gives the exam task, the room group and the slot
// number. `session` is the SQL expression of the session's ID.
std::string FirstSlotOf(const std::string& session) {
  // The argument goes into the SQL text as it stands, so it must be an expression written in the
  // code, here b.session_id or s.id. The alias sl0 keeps the subquery apart from the outer sl.
  return "(SELECT sl0.id FROM exam_slots sl0 WHERE sl0.session_id = " + session +
         " ORDER BY sl0.id LIMIT 1)";
}

// The student's scored exam submissions, one row per submission. $1 is the student identity, $2
// an experiment ID (0 or below: every experiment).
//
// A submission with an exam candidate belongs to that candidate's identity. One without a
// candidate belongs to the candidate seated at its seat in its own slot: the seated check-in at
// that slot and seat, else the candidate of the slot's task and room group with that seat number
// who is planned for that slot, else one planned for no slot. Two candidates at the best of these
// levels make the seat ambiguous and the submission belongs to nobody, so that a student never
// sees another student's work.
const std::string& ScoresCTE() {
  // Built on the first call and then reused. seat_keys only narrows down the slots and seats to
  // look at; the subquery in `mine` decides who owns a submission without a candidate. It ranks a
  // seated check-in 0, a candidate planned for the slot 1 and one planned for no slot 2, and keeps
  // the lowest rank present. With candidate 7 checked in and candidate 9 planned, 7 owns the work.
  // With 7 and 8 both checked in, the count is 2, the CASE gives NULL, and NULL is in no list.
  static const std::string kSQL =
      "WITH my_c AS ("
      " SELECT c.id FROM exam_candidates c WHERE c.student_identity_id = $1),"
      // Slots and seats where one of the student's candidates may have sat.
      " seat_keys AS ("
      " SELECT sl.id AS slot_id, c.seat_no FROM exam_candidates c"
      "  JOIN exam_slots sl ON sl.exam_task_id = c.exam_task_id"
      "   AND sl.exam_group_id = c.exam_group_id"
      "   AND (c.exam_slot_id IS NULL OR c.exam_slot_id = sl.id)"
      "  WHERE c.student_identity_id = $1 AND c.seat_no <> ''"
      " UNION"
      " SELECT ck.exam_slot_id, ck.seat_no FROM exam_checkins ck"
      "  JOIN exam_candidates c ON c.id = ck.exam_candidate_id"
      "  WHERE c.student_identity_id = $1 AND ck.status = 'seated'"
      "   AND ck.exam_slot_id IS NOT NULL AND ck.seat_no <> ''),"
      " mine AS ("
      " SELECT b.id FROM submissions b WHERE b.exam_candidate_id IN (SELECT id FROM my_c)"
      " UNION"
      " SELECT b.id FROM seat_keys k"
      "  JOIN exam_slots sl ON sl.id = k.slot_id"
      "  JOIN submissions b ON b.session_id = sl.session_id AND b.exam_candidate_id IS NULL"
      "   AND b.seat_no = k.seat_no"
      "  WHERE sl.id = " +
      FirstSlotOf("b.session_id") +
      "  AND (SELECT CASE WHEN COUNT(DISTINCT y.cid) = 1 THEN MIN(y.cid) END"
      "   FROM (SELECT x.cid, x.pri, MIN(x.pri) OVER () AS best FROM ("
      "    SELECT ck.exam_candidate_id AS cid, 0 AS pri FROM exam_checkins ck"
      "     WHERE ck.exam_slot_id = sl.id AND ck.seat_no = b.seat_no AND ck.status = 'seated'"
      "      AND (ck.exam_group_id IS NULL OR ck.exam_group_id = sl.exam_group_id)"
      "    UNION ALL"
      "    SELECT c.id, CASE WHEN c.exam_slot_id = sl.id THEN 1 ELSE 2 END FROM exam_candidates c"
      "     WHERE c.exam_task_id = sl.exam_task_id AND c.exam_group_id = sl.exam_group_id"
      "      AND c.seat_no = b.seat_no AND (c.exam_slot_id IS NULL OR c.exam_slot_id = sl.id)"
      "   ) x) y WHERE y.pri = y.best) IN (SELECT id FROM my_c)),"
      " scores AS ("
      " SELECT b.id AS submission_id, b.session_id, sl.exam_task_id,"
      "  COALESCE(t.name, '') AS exam_task_name, e.id AS experiment_id,"
      "  COALESCE(NULLIF(e.name, ''), '" +
      std::string(kUnnamedExperiment) +
      "') AS experiment_name,"
      "  COALESCE(e.subject, '') AS subject,"
      "  COALESCE(b.final_score, b.score)::bigint AS score, ai.total_score::bigint AS ai_score,"
      "  b.reviewed_at, b.submitted_at, s.ended_at, COALESCE(sl.slot_no, 0) AS slot_no,"
      "  b.seat_no, b.created_at"
      " FROM mine m"
      " JOIN submissions b ON b.id = m.id"
      " JOIN sessions s ON s.id = b.session_id AND s.session_type = 'exam'"
      " JOIN exam_slots sl ON sl.id = " +
      FirstSlotOf("s.id") +
      " JOIN experiments e ON e.id = s.experiment_id"
      " LEFT JOIN exam_tasks t ON t.id = sl.exam_task_id"
      " LEFT JOIN ai_grading_results ai ON ai.submission_id = b.id"
      " WHERE COALESCE(b.final_score, b.score) IS NOT NULL"
      "  AND ($2::bigint <= 0 OR s.experiment_id = $2))";
  // A final score takes precedence over the first score, and a submission with neither is left
  // out, as are those voided by VoidSubmissionsSQL, which clears both. The casts to bigint round,
  // so 87.6 is read as 88, and ListFigures averages these whole numbers. The text ends after the
  // `scores` CTE: a caller must append its own SELECT, bind $1 and $2, and number further
  // parameters from $3.
  return kSQL;
}

// Gives whole microseconds since the Unix epoch, so 1.5 seconds after it becomes 1500000. NULL
// stays NULL. TimeText is the counterpart and expects this unit.
std::string Micros(const std::string& column) {
  return "(EXTRACT(EPOCH FROM " + column + ") * 1000000)::bigint";
}

// Takes only columns selected through Micros; another unit would give a wrong time without an
// error.
std::optional<std::string> TimeText(const pqxx::field& f) {
  if (f.is_null()) return std::nullopt;
  return FormatTimePtr(TimePoint{std::chrono::microseconds(f.as<int64_t>())});
}

// Keeps a missing value apart from a score of 0.
std::optional<int64_t> OptInt(const pqxx::field& f) {
  if (f.is_null()) return std::nullopt;
  return f.as<int64_t>();
}

// An experiment_id of 0 or below lists every experiment. Rows are ordered by the first time that
// is set, from review back to creation, and the submission ID settles ties so that the order stays
// the same between calls. `limit` goes to SQL unchecked, so the callers pass a positive number.
std::vector<StudentScoreRow> ListScores(Store& store, int64_t identity_id, int64_t experiment_id,
                                        int limit) {
  pqxx::result rows = store.pool.Query(
      ScoresCTE() +
          " SELECT submission_id, session_id, exam_task_id, exam_task_name, experiment_id,"
          "  experiment_name, subject, score, ai_score, " +
          Micros("reviewed_at") + ", " + Micros("submitted_at") + ", " + Micros("ended_at") +
          ", slot_no, seat_no FROM scores"
          " ORDER BY COALESCE(reviewed_at, submitted_at, ended_at, created_at) DESC,"
          "  submission_id DESC"
          " LIMIT $3",
      identity_id, experiment_id, limit);
  std::vector<StudentScoreRow> out;
  out.reserve(rows.size());
  for (const pqxx::row& r : rows) {
    StudentScoreRow row;
    // Fields are read by position, so this block must follow the order of the SELECT list above.
    row.submission_id = r[0].as<int64_t>();
    row.session_id = r[1].as<int64_t>();
    // The argument of as() is the value used for NULL. The columns read without one would throw on
    // NULL, which is why the CTE replaces missing names and subjects.
    row.exam_task_id = r[2].as<int64_t>(0);
    row.exam_task_name = r[3].as<std::string>();
    row.experiment_id = r[4].as<int64_t>();
    row.experiment_name = r[5].as<std::string>();
    row.subject = r[6].as<std::string>();
    row.score = OptInt(r[7]);
    row.ai_score = OptInt(r[8]);
    row.reviewed_at = TimeText(r[9]);
    row.submitted_at = TimeText(r[10]);
    row.ended_at = TimeText(r[11]);
    row.slot_no = r[12].as<int>(0);
    row.seat_no = r[13].as<std::string>(std::string());
    out.push_back(std::move(row));
  }
  return out;
}

// Per-experiment figures, the most recently active experiment first.
std::vector<StudentExperimentScoreRow> ListFigures(Store& store, int64_t identity_id,
                                                   int64_t experiment_id) {
  // PostgreSQL sorts NULL first in descending order, so NULLS LAST is needed to keep experiments
  // without any of the three times at the end. Scores of 70 and 85 give a count of 2, an average
  // of 77.5, a maximum of 85 and a minimum of 70.
  pqxx::result rows = store.pool.Query(
      ScoresCTE() +
          " SELECT experiment_id, experiment_name, subject, COUNT(DISTINCT submission_id),"
          "  COALESCE(AVG(score)::float8, 0), MAX(score), MIN(score)"
          " FROM scores GROUP BY experiment_id, experiment_name, subject"
          " ORDER BY MAX(COALESCE(reviewed_at, submitted_at, ended_at)) DESC NULLS LAST,"
          "  experiment_id",
      identity_id, experiment_id);
  std::vector<StudentExperimentScoreRow> out;
  out.reserve(rows.size());
  for (const pqxx::row& r : rows) {
    StudentExperimentScoreRow row;
    row.experiment_id = r[0].as<int64_t>();
    row.experiment_name = r[1].as<std::string>();
    row.subject = r[2].as<std::string>();
    row.exam_count = r[3].as<int64_t>();
    row.scored_count = row.exam_count;  // only scored submissions are selected
    row.avg_score = r[4].as<double>();
    row.max_score = OptInt(r[5]);
    row.min_score = OptInt(r[6]);
    out.push_back(std::move(row));
  }
  return out;
}

// Adds its keys to the object it is given instead of replacing it, so that the detail view can put
// more keys beside them. An absent maximum or minimum leaves its key out rather than writing null.
void FiguresJSON(nlohmann::ordered_json& j, const StudentExperimentScoreRow& r) {
  j["experiment_id"] = r.experiment_id;
  j["experiment_name"] = r.experiment_name;
  j["subject"] = r.subject;
  j["exam_count"] = r.exam_count;
  j["scored_count"] = r.scored_count;
  j["avg_score"] = r.avg_score;
  if (r.max_score) j["max_score"] = *r.max_score;
  if (r.min_score) j["min_score"] = *r.min_score;
}

// Starting from array() makes an empty list come out as [] and not as null. Each item is converted
// by the to_json overload of its type.
template <typename T>
nlohmann::ordered_json List(const std::vector<T>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& item : items) out.push_back(item);
  return out;
}

}  // namespace

std::optional<std::string> FormatTimePtr(const std::optional<TimePoint>& t) {
  if (!t) return std::nullopt;
  return text::FormatRFC3339(*t);
}

std::vector<StudentScoreRow> ListStudentRecentScores(Store& store, int64_t student_identity_id,
                                                     int limit) {
  // The 0 turns the experiment filter off. A limit of 0 or below becomes 10.
  return ListScores(store, student_identity_id, 0, limit <= 0 ? 10 : limit);
}

std::vector<StudentExperimentScoreRow> ListStudentScoresByExperiment(Store& store,
                                                                     int64_t student_identity_id) {
  return ListFigures(store, student_identity_id, 0);
}

StudentExperimentDetail GetStudentExperimentDetail(Store& store, int64_t student_identity_id,
                                                   int64_t experiment_id) {
  // This check has to come before the queries: they read 0 or below as "every experiment" and
  // would return figures of some other experiment.
  if (experiment_id <= 0) throw NotFound();
  std::vector<StudentExperimentScoreRow> figures =
      ListFigures(store, student_identity_id, experiment_id);
  // A student without a scored submission in the experiment gets the same error as for an invalid
  // ID.
  if (figures.empty()) throw NotFound();
  StudentExperimentDetail d;
  // Fills only the inherited part of the detail; recent_scores is set separately below.
  static_cast<StudentExperimentScoreRow&>(d) = std::move(figures.front());
  d.recent_scores = ListScores(store, student_identity_id, experiment_id, 20);
  return d;
}

// The recent list stops at 10 rows, while the figures by experiment cover all scored submissions,
// so the two need not add up.
StudentDashboard GetStudentDashboard(Store& store, int64_t student_identity_id) {
  StudentDashboard d;
  d.identity = GetStudentIdentity(store, student_identity_id);
  d.recent_scores = ListStudentRecentScores(store, student_identity_id, 10);
  d.by_experiment = ListStudentScoresByExperiment(store, student_identity_id);
  return d;
}

// ordered_json keeps keys in the order they are added, so the order of these lines is the order of
// the output. Scores and times that are not set have no key, while the slot number and seat are
// written even when 0 or empty.
void to_json(nlohmann::ordered_json& j, const StudentScoreRow& r) {
  j = nlohmann::ordered_json::object();
  j["submission_id"] = r.submission_id;
  j["session_id"] = r.session_id;
  j["exam_task_id"] = r.exam_task_id;
  j["exam_task_name"] = r.exam_task_name;
  j["experiment_id"] = r.experiment_id;
  j["experiment_name"] = r.experiment_name;
  j["subject"] = r.subject;
  if (r.score) j["score"] = *r.score;
  if (r.ai_score) j["ai_score"] = *r.ai_score;
  if (r.reviewed_at) j["reviewed_at"] = *r.reviewed_at;
  if (r.submitted_at) j["submitted_at"] = *r.submitted_at;
  if (r.ended_at) j["ended_at"] = *r.ended_at;
  j["slot_no"] = r.slot_no;
  j["seat_no"] = r.seat_no;
}

void to_json(nlohmann::ordered_json& j, const StudentExperimentScoreRow& r) {
  j = nlohmann::ordered_json::object();
  FiguresJSON(j, r);
}

// The figures and recent_scores sit side by side in one flat object, with the same keys for the
// figures as in the list by experiment.
void to_json(nlohmann::ordered_json& j, const StudentExperimentDetail& d) {
  j = nlohmann::ordered_json::object();
  FiguresJSON(j, d);
  j["recent_scores"] = List(d.recent_scores);
}

void to_json(nlohmann::ordered_json& j, const StudentDashboard& d) {
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  j = nlohmann::ordered_json{{"identity", d.identity},
                             {"recent_scores", List(d.recent_scores)},
                             {"by_experiment", List(d.by_experiment)}};
}

}  // namespace orvella::repository
