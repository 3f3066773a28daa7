/*
 * Finds the seats whose time has run out and the pending sessions that may start, by reads alone.
 * Each function does its filtering in one SQL statement and copies the rows out. The seat read
 * judges time by the instant the caller passes, the session read by the database's own now().
 */
#include "internal/repository/examday/exam_timers.h"

#include <string>

#include "internal/repository/examplanning/exam_session_rule.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<SessionDevice> ListExpiredContinuousSeats(Store& store,
                                                      std::chrono::system_clock::time_point now) {
  // The limit is in minutes: 30 + 5 gives 35, while 0 or NULL in both gives 1. The LEFT JOINs keep
  // sessions without a task; their mode reads as '', so only personal timing lets their seats
  // through.
  static const std::string kSql =
      "SELECT " + SessionDeviceColumns() +
      " FROM session_devices sd JOIN sessions s ON s.id = sd.session_id"
      " LEFT JOIN LATERAL " +
      ExamScopeSQL("s.id") +
      " sc ON true"
      " LEFT JOIN exam_tasks t ON t.id = sc.task_id"
      " WHERE s.session_type = 'exam' AND s.status = 'running'"
      " AND (lower(btrim(COALESCE(t.admission_mode, ''))) = 'continuous'"
      "      OR COALESCE(sd.exam_personal_timing, false))"
      " AND sd.exam_started_at IS NOT NULL AND sd.status NOT IN ('submitted', 'idle')"
      " AND sd.exam_started_at + make_interval(mins => GREATEST(COALESCE(s.duration_minutes, 0)"
      "      + COALESCE(s.exam_extended_minutes, 0), 1))"
      "     <= to_timestamp($1::bigint / 1000000.0)";
  // The statement divides this count by 1000000.0, not by an integer, so fractions of a second
  // survive.
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  pg::Result rows = store.pool.Query(kSql, micros);
  std::vector<SessionDevice> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanSessionDevice(r));
  return out;
}

std::vector<int64_t> ListExamSessionsDueForAutoStart(Store& store, int limit) {
  // The room test runs before LIMIT, so sessions left out use up none of it.
  pg::Result rows = store.pool.Query(
      "SELECT s.id FROM exam_slots sl JOIN sessions s ON s.id = sl.session_id"
      " WHERE sl.status IN ('planned', 'session_created')"
      " AND sl.scheduled_start_at IS NOT NULL AND sl.scheduled_start_at <= now()"
      " AND s.status = 'pending' AND s.session_type = 'exam'"
      " AND NOT EXISTS (SELECT 1 FROM sessions r WHERE r.lab_id = s.lab_id AND r.status = "
      "'running')"
      " ORDER BY sl.scheduled_start_at ASC, s.id LIMIT $1",
      limit);
  std::vector<int64_t> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r[0].as<int64_t>());
  return out;
}

}  // namespace orvella::repository
