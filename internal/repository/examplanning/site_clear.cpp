/*
 * Builds the statements of the site clear without running them; each carries its SQL and a label
 * naming the table or column it touches. Paper steps come as a pair of SQL texts, one for every
 * row and one that finds a subject's papers through question_banks, so the subject form has to run
 * while those question_banks rows still exist. Bundle steps have a single form.
 */
#include "internal/repository/examplanning/site_clear.h"

namespace orvella::repository {

// The IS NOT NULL condition keeps the all-rows form from rewriting tasks that have no paper.
TolerantStatement DetachExamTaskPapers(const std::string& subject) {
  return SubjectStatement(
      "detach:exam_tasks.question_bank_id",
      "UPDATE exam_tasks SET question_bank_id = NULL WHERE question_bank_id IS NOT NULL",
      "UPDATE exam_tasks SET question_bank_id = NULL WHERE question_bank_id IN (SELECT id FROM "
      "question_banks WHERE subject = $1)",
      subject);
}

TolerantStatement DetachCandidatePapers(const std::string& subject) {
  return SubjectStatement(
      "detach:exam_candidates.question_bank_id",
      "UPDATE exam_candidates SET question_bank_id = NULL WHERE question_bank_id IS NOT NULL",
      "UPDATE exam_candidates SET question_bank_id = NULL WHERE question_bank_id IN (SELECT id "
      "FROM question_banks WHERE subject = $1)",
      subject);
}

TolerantStatement DetachSeatPlanPapers(const std::string& subject) {
  return SubjectStatement(
      "detach:exam_group_seat_plans.question_bank_id",
      "UPDATE exam_group_seat_plans SET question_bank_id = NULL WHERE question_bank_id IS NOT NULL",
      "UPDATE exam_group_seat_plans SET question_bank_id = NULL WHERE question_bank_id IN (SELECT "
      "id FROM question_banks WHERE subject = $1)",
      subject);
}

// These rows only tie a task to a paper, so they are deleted where the detach steps set a column
// to NULL.
TolerantStatement ClearExamTaskPapers(const std::string& subject) {
  return SubjectStatement("exam_task_papers", "DELETE FROM exam_task_papers",
                          "DELETE FROM exam_task_papers WHERE question_bank_id IN (SELECT id FROM "
                          "question_banks WHERE subject = $1)",
                          subject);
}

// Run ahead of ClearExamBundles, this leaves no task holding the ID of a deleted bundle.
TolerantStatement DetachExamTaskBundles() {
  return TolerantStatement{.sql =
                               "UPDATE exam_tasks SET bundle_id = NULL WHERE bundle_id IS NOT NULL",
                           .label = "detach:exam_tasks.bundle_id",
                           .tolerate_any_failure = true};
}

TolerantStatement ClearExamBundles() {
  return TolerantStatement{.sql = "DELETE FROM exam_bundles", .label = "exam_bundles"};
}

}  // namespace orvella::repository
