// The student portal's learning views and wrong-question book, read from the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/studentauthhandler/studentauthhandler.h"

namespace orvella::studentauthhandler {

// Lets Handler work against the LearningViews interface while the data comes from a repository
// store. The object holds nothing but a reference, so the store must outlive it.
class StoreLearningViews : public LearningViews {
 public:
  // With explicit, a Store does not turn silently into a view.
  explicit StoreLearningViews(repository::Store& store) : store_(store) {}

  std::vector<repository::StudentLearningExperiment> ListStudentLearningExperiments(
      int64_t student_identity_id) override;
  repository::StudentLearningExperimentDetail GetStudentLearningExperimentDetail(
      int64_t student_identity_id, int64_t experiment_id) override;
  std::vector<repository::StudentGrade> ListStudentGrades(int64_t student_identity_id) override;
  repository::StudentSubmissionDetail GetStudentSubmissionDetail(int64_t student_identity_id,
                                                                 int64_t submission_id) override;
  void UpdateStudentSubmissionReport(int64_t student_identity_id, int64_t submission_id,
                                     const std::string& report) override;
  // An empty semester_id means the student named none; Handler::MyLearning has already refused
  // values of 0 or less.
  repository::StudentSelfLearning ListStudentSelfLearning(
      int64_t student_identity_id, std::optional<int64_t> semester_id) override;
  repository::StudentPendingLearning ListStudentPendingLearning(
      int64_t student_identity_id) override;

 private:
  // Not owned. A reference member also rules out assigning one adapter to another.
  repository::Store& store_;
};

// The same arrangement for the wrong-question book. Handler uses the methods in sequence: it reads
// or changes questions first, then passes them to EnrichWrongQuestions for the reply.
class StoreWrongQuestionBook : public WrongQuestionBook {
 public:
  explicit StoreWrongQuestionBook(repository::Store& store) : store_(store) {}

  std::vector<repository::WrongQuestion> ListStudentWrongQuestions(
      int64_t student_identity_id, const std::string& subject, bool include_mastered) override;
  std::vector<std::string> ListStudentWrongQuestionSubjects(int64_t student_identity_id) override;
  repository::WrongQuestion GetStudentWrongQuestion(int64_t student_identity_id,
                                                    int64_t id) override;
  repository::WrongQuestion SetStudentWrongQuestionMastered(int64_t student_identity_id,
                                                            int64_t id, bool mastered) override;
  // The result is JSON rather than records. It may be empty: for a single question the handler
  // then falls back to the plain record.
  ojson EnrichWrongQuestions(const std::vector<repository::WrongQuestion>& questions,
                             const questionbankmedia::QuestionMedia& media) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::studentauthhandler
