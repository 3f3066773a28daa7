#include "internal/repository/answersheets/session_extras.h"

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

namespace {

// One conditional update of the session, then the session read again.
template <class... A>
Session UpdateSession(Store& store, const std::string& sql, int64_t session_id, A&&... args) {
  if (store.pool.Exec(sql, session_id, std::forward<A>(args)...) == 0) throw NotFound();
  return GetSession(store, session_id);
}

}  // namespace

Session SelectClassroomPracticePaper(Store& store, int64_t session_id, int64_t question_bank_id) {
  return UpdateSession(store,
                       "UPDATE sessions SET question_bank_id = $2,"
                       " classroom_practice_started_at = NULL, updated_at = now() WHERE id = $1",
                       session_id, question_bank_id);
}

Session MarkClassroomPracticeStarted(Store& store, int64_t session_id) {
  return UpdateSession(store,
                       "UPDATE sessions SET classroom_practice_started_at = now(),"
                       " updated_at = now() WHERE id = $1 AND question_bank_id IS NOT NULL",
                       session_id);
}

Session ClearClassroomPractice(Store& store, int64_t session_id) {
  return UpdateSession(store,
                       "UPDATE sessions SET question_bank_id = NULL,"
                       " classroom_practice_started_at = NULL, updated_at = now() WHERE id = $1",
                       session_id);
}

int64_t CountSubmittedSessionExamAnswers(Store& store, int64_t session_id) {
  return store.pool
      .QueryRow("SELECT count(*) FROM session_exam_answers WHERE session_id = $1"
                " AND status = 'submitted'",
                session_id)[0]
      .as<int64_t>();
}

ClassroomPracticeArtifacts CountClassroomPracticeArtifacts(Store& store, int64_t session_id) {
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
  store.pool.Exec(
      "DELETE FROM submission_files WHERE submission_id IN"
      " (SELECT id FROM submissions WHERE session_id = $1)",
      session_id);
  store.pool.Exec(
      "UPDATE submissions SET status = 'uploading', submitted_at = NULL, score = NULL,"
      " final_score = NULL, review_comment = '', rubric_scores = '{}'::jsonb, reviewed_by = NULL,"
      " reviewed_at = NULL, grading_status = 'pending', grading_round = 0, omr_status = 'none',"
      " omr_score = NULL, ai_grading_status = 'none', updated_at = now() WHERE session_id = $1",
      session_id);
  store.pool.Exec(
      "UPDATE session_devices SET status = 'running', updated_at = now()"
      " WHERE session_id = $1 AND status = 'submitted'",
      session_id);
}

}  // namespace orvella::repository
