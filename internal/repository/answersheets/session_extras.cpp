/*
 * Changes a session's practice paper and start time, counts the work students have handed in, and
 * clears it. The three paper functions share one path: a conditional write reports how many rows
 * it changed, zero becomes NotFound, and otherwise the session is read again. The counting and
 * clearing functions do not check that the session exists.
 */
#include "internal/repository/answersheets/session_extras.h"

#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_columns.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

namespace {

// One conditional update of the session (its rows changed), then the session read again.
Session SessionAfter(Store& store, int64_t session_id, uint64_t changed) {
  // Zero covers a missing session as well as one that failed the write's own condition, such as a
  // start without a chosen paper; the caller cannot tell the two apart.
  if (changed == 0) throw NotFound();
  return GetSession(store, session_id);
}

}  // namespace

Session SelectClassroomPracticePaper(Store& store, int64_t session_id, int64_t question_bank_id) {
  // The write is an argument of the call, so it has finished before SessionAfter reads the session
  // back.
  return SessionAfter(store, session_id,
                      WriteClassroomPracticePaper(store, session_id, question_bank_id));
}

Session MarkClassroomPracticeStarted(Store& store, int64_t session_id) {
  return SessionAfter(store, session_id, WriteClassroomPracticeStart(store, session_id));
}

Session ClearClassroomPractice(Store& store, int64_t session_id) {
  return SessionAfter(store, session_id, ClearClassroomPracticePaper(store, session_id));
}

int64_t CountSubmittedSessionExamAnswers(Store& store, int64_t session_id) {
  return store.pool
      .QueryRow(
          "SELECT count(*) FROM session_exam_answers WHERE session_id = $1"
          " AND status = 'submitted'",
          session_id)[0]
      .as<int64_t>();
}

ClassroomPracticeArtifacts CountClassroomPracticeArtifacts(Store& store, int64_t session_id) {
  // Separate subqueries keep the counts independent; joining the three tables would multiply the
  // rows, and one statement gives all three the same snapshot.
  const pg::Row r = store.pool.QueryRow(
      "SELECT (SELECT count(*) FROM session_exam_answers WHERE session_id = $1),"
      " (SELECT count(*) FROM submissions WHERE session_id = $1"
      "   AND status IN ('submitted', 'reviewed')),"
      " (SELECT count(*) FROM submission_files f JOIN submissions s ON s.id = f.submission_id"
      "   WHERE s.session_id = $1)",
      session_id);
  return {r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<int64_t>()};
}

int64_t ClearSessionExamAnswers(Store& store, int64_t session_id) {
  return static_cast<int64_t>(
      store.pool.Exec("DELETE FROM session_exam_answers WHERE session_id = $1", session_id));
}

void ClearClassroomPracticeArtifacts(Store& store, int64_t session_id) {
  ClearSessionExamAnswers(store, session_id);
  ClearSessionSubmissionWork(store, session_id);
  ReopenSubmittedSessionDevices(store, session_id);
}

}  // namespace orvella::repository
