/*
 * Builds the two statements that clear the paper and experiment references of sessions; running
 * them is left to the caller.
 */
#include "internal/repository/sessions/site_clear.h"

namespace orvella::repository {

TolerantStatement DetachSessionPapers(const std::string& subject) {
  return SubjectStatement(
      "detach:sessions.question_bank_id",
      "UPDATE sessions SET question_bank_id = NULL WHERE question_bank_id IS NOT NULL",
      "UPDATE sessions SET question_bank_id = NULL WHERE question_bank_id IN (SELECT id FROM "
      "question_banks WHERE subject = $1)",
      subject);
}

TolerantStatement DetachSessionExperiments(const std::string& subject) {
  return SubjectStatement(
      "detach:sessions.experiment_id",
      "UPDATE sessions SET experiment_id = NULL WHERE experiment_id IS NOT NULL",
      "UPDATE sessions SET experiment_id = NULL WHERE experiment_id IN (SELECT id FROM experiments "
      "WHERE subject = $1)",
      subject);
}

}  // namespace orvella::repository
