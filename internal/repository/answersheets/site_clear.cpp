/*
 * Builds the step that sets question_bank_id to NULL on answer sheets, giving SubjectStatement one
 * update for all sheets and one limited to the banks of the subject bound as $1.
 */
#include "internal/repository/answersheets/site_clear.h"

namespace orvella::repository {

TolerantStatement DetachAnswerSheetPapers(const std::string& subject) {
  return SubjectStatement(
      "detach:session_exam_answers.question_bank_id",
      "UPDATE session_exam_answers SET question_bank_id = NULL WHERE question_bank_id IS NOT NULL",
      "UPDATE session_exam_answers SET question_bank_id = NULL WHERE question_bank_id IN (SELECT "
      "id FROM question_banks WHERE subject = $1)",
      subject);
}

}  // namespace orvella::repository
