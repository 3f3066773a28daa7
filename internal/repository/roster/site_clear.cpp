/*
 * Builds two statements of a content clear as values and runs neither.
 */
#include "internal/repository/roster/site_clear.h"

namespace orvella::repository {

// The first text covers every linked row, the second only links to papers of subject $1; the
// wrong-question rows themselves stay.
TolerantStatement DetachWrongQuestionPapers(const std::string& subject) {
  return SubjectStatement("detach:student_wrong_questions.question_bank_id",
                          "UPDATE student_wrong_questions SET question_bank_id = NULL WHERE "
                          "question_bank_id IS NOT NULL",
                          "UPDATE student_wrong_questions SET question_bank_id = NULL WHERE "
                          "question_bank_id IN (SELECT id FROM question_banks WHERE subject = $1)",
                          subject);
}

// Without a WHERE, the current semester goes too.
TolerantStatement ClearSchoolSemesters() {
  return TolerantStatement{.sql = "DELETE FROM school_semesters", .label = "school_semesters"};
}

}  // namespace orvella::repository
