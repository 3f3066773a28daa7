/*
 * Joins the portal's abstract views to the repository's free functions: each method adds the held
 * store to its arguments and hands back what the call returns. No method catches, checks or
 * caches, so a repository exception reaches the handler as thrown and ids are passed on as given.
 * The student id goes ahead of the record id in calls that take both; the two share the type
 * int64_t, so swapping them would still compile.
 */
#include "internal/studentauthhandler/adapters.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "internal/examwrongbook/enrich.h"

namespace orvella::studentauthhandler {

std::vector<repository::StudentLearningExperiment>
StoreLearningViews::ListStudentLearningExperiments(int64_t student_identity_id) {
  // The repository:: prefix is needed: inside the class the bare name finds this member first,
  // which hides the free function.
  return repository::ListStudentLearningExperiments(store_, student_identity_id);
}

repository::StudentLearningExperimentDetail StoreLearningViews::GetStudentLearningExperimentDetail(
    int64_t student_identity_id, int64_t experiment_id) {
  return repository::GetStudentLearningExperimentDetail(store_, student_identity_id,
                                                        experiment_id);
}

std::vector<repository::StudentGrade> StoreLearningViews::ListStudentGrades(
    int64_t student_identity_id) {
  return repository::ListStudentGrades(store_, student_identity_id);
}

repository::StudentSubmissionDetail StoreLearningViews::GetStudentSubmissionDetail(
    int64_t student_identity_id, int64_t submission_id) {
  return repository::GetStudentSubmissionDetail(store_, student_identity_id, submission_id);
}

void StoreLearningViews::UpdateStudentSubmissionReport(int64_t student_identity_id,
                                                       int64_t submission_id,
                                                       const std::string& report) {
  // Failure shows only as an exception; Handler::UpdateSubmissionReport relies on
  // SubmissionNotEditable coming through to answer 400.
  repository::UpdateStudentSubmissionReport(store_, student_identity_id, submission_id, report);
}

repository::StudentSelfLearning StoreLearningViews::ListStudentSelfLearning(
    int64_t student_identity_id, std::optional<int64_t> semester_id) {
  // An empty semester_id is passed on as empty, with no default semester put in its place here.
  return repository::ListStudentSelfLearning(store_, student_identity_id, semester_id);
}

repository::StudentPendingLearning StoreLearningViews::ListStudentPendingLearning(
    int64_t student_identity_id) {
  return repository::ListStudentPendingLearning(store_, student_identity_id);
}

std::vector<repository::WrongQuestion> StoreWrongQuestionBook::ListStudentWrongQuestions(
    int64_t student_identity_id, const std::string& subject, bool include_mastered) {
  return repository::ListStudentWrongQuestions(store_, student_identity_id, subject,
                                               include_mastered);
}

std::vector<std::string> StoreWrongQuestionBook::ListStudentWrongQuestionSubjects(
    int64_t student_identity_id) {
  return repository::ListStudentWrongQuestionSubjects(store_, student_identity_id);
}

repository::WrongQuestion StoreWrongQuestionBook::GetStudentWrongQuestion(
    int64_t student_identity_id, int64_t id) {
  return repository::GetStudentWrongQuestion(store_, student_identity_id, id);
}

repository::WrongQuestion StoreWrongQuestionBook::SetStudentWrongQuestionMastered(
    int64_t student_identity_id, int64_t id, bool mastered) {
  // The question comes back from the same call, so the handler can enrich it for the reply without
  // a second read.
  return repository::SetStudentWrongQuestionMastered(store_, student_identity_id, id, mastered);
}

ojson StoreWrongQuestionBook::EnrichWrongQuestions(
    const std::vector<repository::WrongQuestion>& questions,
    const questionbankmedia::QuestionMedia& media) {
  // Works on questions already read, so no student id is involved. The callee takes the media by
  // pointer, and this one is not null because it comes from a reference.
  return examwrongbook::EnrichWrongQuestions(store_, questions, &media);
}

}  // namespace orvella::studentauthhandler
