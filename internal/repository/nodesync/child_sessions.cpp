/*
 * Reads stored child sessions with one joined query and turns each row into a StoredChildSession.
 * Columns are read by position, so the select list and the row indexes form one contract: r[0] to
 * r[2] identify the child, r[3] to r[19] fill the payload.
 */
#include "internal/repository/nodesync/child_sessions.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<StoredChildSession> ListStoredChildSessions(Store& store) {
  // The inner join leaves out a session whose school_id has no row in registered_schools. NULLS
  // LAST is needed because PostgreSQL puts nulls first in a descending sort, so sessions without
  // an end time would otherwise take the 500 places first. The ID settles equal end times, which
  // keeps the order repeatable.
  pg::Result rows = store.pool.Query(
      "SELECT s.school_id, r.school_code, r.name, s.external_session_id, s.session_type,"
      " s.title, s.experiment_name, s.lab_name, s.grade, s.class_name, s.subject,"
      " s.teacher_name, s.status, s.duration_minutes, s.total_seats, s.submitted, " +
      pg::Micros("s.started_at") + ", " + pg::Micros("s.ended_at") +
      ", s.origin_school_code, s.origin_school_name FROM synced_sessions s"
      " JOIN registered_schools r ON r.id = s.school_id"
      " ORDER BY s.ended_at DESC NULLS LAST, s.id DESC LIMIT 500");
  std::vector<StoredChildSession> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    StoredChildSession c{.child_id = r[0].as<int64_t>(),
                         .child_code = r[1].as<std::string>(),
                         .child_name = r[2].as<std::string>()};
    // A column put into the middle of the query shifts the later indexes here. The two times go
    // through pg::OptTime because a session may have no end time.
    c.payload = syncproto::SessionFinishedPayload{.external_session_id = r[3].as<int64_t>(),
                                                  .session_type = r[4].as<std::string>(),
                                                  .title = r[5].as<std::string>(),
                                                  .experiment_name = r[6].as<std::string>(),
                                                  .lab_name = r[7].as<std::string>(),
                                                  .grade = r[8].as<std::string>(),
                                                  .class_name = r[9].as<std::string>(),
                                                  .subject = r[10].as<std::string>(),
                                                  .teacher_name = r[11].as<std::string>(),
                                                  .status = r[12].as<std::string>(),
                                                  .duration_minutes = r[13].as<int64_t>(),
                                                  .total_seats = r[14].as<int64_t>(),
                                                  .submitted = r[15].as<int64_t>(),
                                                  .started_at = pg::OptTime(r[16]),
                                                  .ended_at = pg::OptTime(r[17]),
                                                  .origin_school_code = r[18].as<std::string>(),
                                                  .origin_school_name = r[19].as<std::string>()};
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace orvella::repository
