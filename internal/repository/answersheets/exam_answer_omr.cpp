/*
 * Writes answer-card results to session_exam_answers by session and seat: a plain update through
 * the pool, and an upsert in the caller's transaction.
 */
#include "internal/repository/answersheets/exam_answer_omr.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

void SetSessionExamAnswerOmrStatus(Store& store, int64_t session_id, int64_t seat_id,
                                   std::string_view omr_status) {
  // Without a matching sheet this changes no row, and the caller is not told.
  store.pool.Exec(
      "UPDATE session_exam_answers SET omr_status = $3, updated_at = now()"
      " WHERE session_id = $1 AND seat_id = $2",
      session_id, seat_id, std::string(omr_status));
}

void SaveSessionExamAnswerOmr(pg::Tx& tx, const ExamAnswerOmrUpdate& u) {
  // The update list has no status condition, so a submitted sheet is changed too. It omits
  // device_id and status; 'draft' reaches new rows only.
  pg::Exec(tx,
           "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
           " answers_json, omr_answers_json, omr_status, omr_objective_score, status)"
           " VALUES ($1, $2, $3, $4, $5::jsonb, $6::jsonb, $7, $8, 'draft')"
           " ON CONFLICT (session_id, seat_id) DO UPDATE SET answers_json = EXCLUDED.answers_json,"
           " omr_answers_json = EXCLUDED.omr_answers_json, omr_status = EXCLUDED.omr_status,"
           " omr_objective_score = EXCLUDED.omr_objective_score,"
           " question_bank_id = EXCLUDED.question_bank_id, updated_at = now()",
           u.session_id, u.seat_id, u.device_id, u.question_bank_id, u.answers_json,
           u.omr_answers_json, u.omr_status, u.omr_objective_score);
}

}  // namespace orvella::repository
