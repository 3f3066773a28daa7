// The student portal: login with the ID-card number and the name, then the student's own
// profile, exam scores, assigned experiments, graded work, learning views and wrong-question book.
// Every portal answer is limited to the student identity of the token ("sid"); nothing in the
// request chooses whose data is shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/roster/student_learning.h"
#include "internal/repository/roster/wrong_questions.h"
#include "internal/ratelimit/login_guard.h"
#include "internal/experimentmedia/service.h"
#include "internal/questionbankmedia/service.h"
#include "internal/upload/service.h"
#include "platform/web/web.h"

namespace orvella::config {
struct Config;
}
namespace orvella::studentauthhandler {

using web::ojson;

// ---- The portal's own reads -------------------------------------------------------------------
// The learning records and the wrong-question book are read through the two interfaces below
// (StoreLearningViews and StoreWrongQuestionBook read the database; tests give their own).

// A student's learning records: assigned experiments, graded submissions and learning views.
// "Not found or not the student's" is thrown as repository::NotFound.
class LearningViews {
 public:
  virtual ~LearningViews() = default;
  virtual std::vector<repository::StudentLearningExperiment> ListStudentLearningExperiments(
      int64_t student_identity_id) = 0;
  virtual repository::StudentLearningExperimentDetail GetStudentLearningExperimentDetail(
      int64_t student_identity_id, int64_t experiment_id) = 0;
  virtual std::vector<repository::StudentGrade> ListStudentGrades(
      int64_t student_identity_id) = 0;
  // The portal adds a download address ("play_url") to each file it can sign.
  virtual repository::StudentSubmissionDetail GetStudentSubmissionDetail(
      int64_t student_identity_id, int64_t submission_id) = 0;
  // Throws NotFound, or SubmissionNotEditable ("submission is not editable").
  virtual void UpdateStudentSubmissionReport(int64_t student_identity_id, int64_t submission_id,
                                             const std::string& report) = 0;
  virtual repository::StudentSelfLearning ListStudentSelfLearning(
      int64_t student_identity_id, std::optional<int64_t> semester_id) = 0;
  virtual repository::StudentPendingLearning ListStudentPendingLearning(
      int64_t student_identity_id) = 0;
};

// A student's wrong-question book.
class WrongQuestionBook {
 public:
  virtual ~WrongQuestionBook() = default;
  virtual std::vector<repository::WrongQuestion> ListStudentWrongQuestions(
      int64_t student_identity_id, const std::string& subject, bool include_mastered) = 0;
  virtual std::vector<std::string> ListStudentWrongQuestionSubjects(
      int64_t student_identity_id) = 0;
  virtual repository::WrongQuestion GetStudentWrongQuestion(int64_t student_identity_id,
                                                            int64_t id) = 0;
  virtual repository::WrongQuestion SetStudentWrongQuestionMastered(int64_t student_identity_id,
                                                                    int64_t id,
                                                                    bool mastered) = 0;
  // The questions in their reply form with "mastered", their content and its pictures' URLs;
  // never fails.
  virtual ojson EnrichWrongQuestions(const std::vector<repository::WrongQuestion>& questions,
                                     const questionbankmedia::QuestionMedia& media) = 0;
};

// ---- Handler ----------------------------------------------------------------------------------

inline constexpr std::chrono::hours kStudentTokenTTL{2};

// Failed logins allowed within five minutes before further attempts are refused with 429: per
// (client address, ID-card number), per client address, and per ID-card number across all
// addresses. Only failures stay counted, so a class logging in from one address never locks
// itself out by succeeding.
inline constexpr ratelimit::LoginGuard::Limits kLoginLimits{
    .per_address = 60, .per_pair = 10, .per_name = 100, .window = std::chrono::minutes(5)};

// The handler's store and services are references, set once by the composition root.
struct Handler {
  const config::Config& cfg;
  repository::Store& store;
  repository::SetupState& setup_state;
  const experimentmedia::ExperimentMedia& media;      // experiments' media URLs
  const upload::Uploads& upload;                      // download URLs of submission files
  const questionbankmedia::QuestionMedia& qb_media;   // question pictures' URLs
  LearningViews& learning;
  WrongQuestionBook& wrong_questions;
  // Login brute-force protection, shared by every request.
  std::shared_ptr<ratelimit::LoginGuard> login_guard =
      std::make_shared<ratelimit::LoginGuard>(kLoginLimits);

  // POST /api/v1/student-auth/login (public)
  void Login(web::Context& c) const;
  // GET /api/v1/student/me
  void Me(web::Context& c) const;
  // GET /api/v1/student/me/dashboard
  void Dashboard(web::Context& c) const;
  // GET /api/v1/student/me/experiments
  void ListExperiments(web::Context& c) const;
  // GET /api/v1/student/me/experiments/:experimentId
  void LearningExperimentDetail(web::Context& c) const;
  // GET /api/v1/student/me/scores/experiments/:experimentId
  void ExamExperimentDetail(web::Context& c) const;
  // GET /api/v1/student/me/grades
  void ListGrades(web::Context& c) const;
  // GET /api/v1/student/me/grades/:submissionId
  void GradeDetail(web::Context& c) const;
  // PUT /api/v1/student/me/submissions/:submissionId/report
  void UpdateSubmissionReport(web::Context& c) const;
  // GET /api/v1/student/me/wrong-questions
  void ListWrongQuestions(web::Context& c) const;
  // GET /api/v1/student/me/wrong-questions/:id
  void GetWrongQuestion(web::Context& c) const;
  // PUT /api/v1/student/me/wrong-questions/:id/mastered
  void SetWrongQuestionMastered(web::Context& c) const;
  // GET /api/v1/student/me/learning
  void MyLearning(web::Context& c) const;
  // GET /api/v1/student/me/learning/pending
  void MyPendingLearning(web::Context& c) const;
};

// The normalised number; longer than 8 characters: its first 4, eight asterisks, its last 4.
std::string MaskIDCard(std::string_view id_card_no);

}  // namespace orvella::studentauthhandler
