#include "internal/repository/exams/exam_lesson.h"

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT exam_task_id FROM exam_slots WHERE session_id = $1 ORDER BY id LIMIT 1", session_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

bool SessionUsesPracticalSeatGate(Store& store, int64_t session_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT session_type, COALESCE(runtime_mode, '') FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  if (rows[0][0].as<std::string>() != "exam") return false;
  return text::ToLower(text::TrimSpace(rows[0][1].as<std::string>())) == "practical";
}

std::vector<SeatOccupancy> ListSeatedOccupancyForExamSession(Store& store, int64_t session_id) {
  // The scope: the slot-group link of the session (lowest ID), else the slot recording it.
  static const std::string kSql =
      "WITH scope AS ("
      "  SELECT sl.exam_task_id AS task_id, x.slot_id, x.group_id FROM ("
      "    SELECT m.exam_slot_id AS slot_id, m.exam_group_id AS group_id, 0 AS pref, m.id AS oid"
      "      FROM exam_slot_group_sessions m WHERE m.session_id = $1"
      "    UNION ALL"
      "    SELECT s.id, s.exam_group_id, 1, s.id FROM exam_slots s WHERE s.session_id = $1"
      "  ) x JOIN exam_slots sl ON sl.id = x.slot_id ORDER BY x.pref, x.oid LIMIT 1),"
      " room AS (SELECT lab_id FROM sessions WHERE id = $1),"
      " hits AS ("
      "  SELECT DISTINCT ON (btrim(ci.seat_no)) st.id AS seat_id, btrim(ci.seat_no) AS seat_no,"
      "         c.id AS candidate_id, c.name, c.student_no, ci.checked_in_at, ci.id AS cid"
      "    FROM scope JOIN exam_checkins ci ON ci.exam_task_id = scope.task_id"
      "         AND ci.exam_slot_id = scope.slot_id AND ci.status = 'seated'"
      "    JOIN exam_candidates c ON c.id = ci.exam_candidate_id"
      "    JOIN seats st ON st.lab_id = (SELECT lab_id FROM room) AND st.seat_no = btrim(ci.seat_no)"
      "   ORDER BY btrim(ci.seat_no), ci.checked_in_at, ci.id)"
      " SELECT (SELECT count(*) FROM scope), h.seat_id, h.seat_no, h.candidate_id, h.name,"
      "        h.student_no"
      "   FROM (SELECT 1) one LEFT JOIN hits h ON true ORDER BY h.checked_in_at, h.cid";
  pqxx::result rows = store.pool.Query(kSql, session_id);
  if (rows.empty() || rows[0][0].as<int64_t>() == 0) throw NotFound();
  std::vector<SeatOccupancy> out;
  for (const auto& r : rows) {
    if (r[1].is_null()) continue;
    SeatOccupancy o;
    o.seat_id = r[1].as<int64_t>();
    o.seat_no = r[2].as<std::string>();
    o.candidate_id = r[3].as<int64_t>();
    o.student_name = r[4].as<std::string>();
    o.student_no = r[5].as<std::string>();
    out.push_back(std::move(o));
  }
  return out;
}

std::string GetExamTaskGradingMode(Store& store, int64_t exam_task_id) {
  pqxx::result rows = store.pool.Query(
      "SELECT COALESCE(grading_mode, '') FROM exam_tasks WHERE id = $1", exam_task_id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>();
}

int64_t ReleasePendingGradingAssignmentsForSession(Store& store, int64_t session_id) {
  return static_cast<int64_t>(store.pool.Exec(
      "DELETE FROM grading_assignments ga USING submissions s"
      " WHERE ga.submission_id = s.id AND s.session_id = $1 AND ga.status = 'pending'",
      session_id));
}

std::map<std::string, std::string> StudentNamesBySessionID(Store& store, int64_t session_id) {
  // Lessons: the answer sheets by the seat they were given on (a later sheet wins); exams: the
  // candidates of the task and room group of the slot that names the session (lowest slot ID).
  static const std::string kSql =
      "WITH s AS (SELECT id, session_type FROM sessions WHERE id = $1),"
      " slot AS (SELECT exam_task_id, exam_group_id FROM exam_slots"
      "          WHERE session_id = $1 ORDER BY id LIMIT 1)"
      " SELECT st.seat_no,"
      "        COALESCE(NULLIF(btrim(a.student_name), ''), btrim(COALESCE(a.student_no, ''))), a.id"
      "   FROM s JOIN session_exam_answers a ON a.session_id = s.id"
      "   JOIN seats st ON st.id = a.seat_id"
      "  WHERE s.session_type = 'lesson' AND st.seat_no <> ''"
      " UNION ALL"
      " SELECT c.seat_no, c.name, c.id"
      "   FROM s JOIN slot ON true"
      "   JOIN exam_candidates c ON c.exam_task_id = slot.exam_task_id"
      "        AND c.exam_group_id = slot.exam_group_id"
      "  WHERE s.session_type = 'exam' AND c.seat_no <> '' AND c.name <> ''"
      " ORDER BY 3";
  std::map<std::string, std::string> out;
  for (const auto& r : store.pool.Query(kSql, session_id)) {
    std::string name = r[1].as<std::string>();
    if (name.empty()) continue;
    out[r[0].as<std::string>()] = std::move(name);
  }
  return out;
}

}  // namespace orvella::repository
