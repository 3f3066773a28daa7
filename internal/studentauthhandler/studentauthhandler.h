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
#include "platform/web/web.h"

namespace orvella::config {
struct Config;
}
namespace orvella::studentauthhandler {

using web::ojson;

// ---- Services of other parts of the server --------------------------------------------------
// The portal reads these through the small interfaces below; the composition root binds them.
// A missing service is answered without failing the request where its data is optional, and
// with 503 {"error": "not available"} where the endpoint has nothing else to show.

// Presigned object-store URLs of the experiment media.
struct ExperimentMediaURLs {
  ojson media_urls = nullptr;      // the experiment's media with download URLs
  ojson steps_resolved = nullptr;  // the steps with their image URLs
};

class ExperimentMedia {
 public:
  virtual ~ExperimentMedia() = default;
  // The experiment read and enriched; nothing when it cannot be read.
  virtual std::optional<ExperimentMediaURLs> Resolve(int64_t experiment_id) = 0;
};

// Download URLs of stored objects (30 minutes).
class DownloadSigner {
 public:
  virtual ~DownloadSigner() = default;
  // Throws when no URL can be made.
  virtual std::string PresignedGetURL(const std::string& bucket, const std::string& object_key) = 0;
};

// Media URLs inside question content.
class QuestionMedia {
 public:
  virtual ~QuestionMedia() = default;
  virtual ojson EnrichStemSegments(const ojson& segments) = 0;
  virtual ojson EnrichQuestionOptions(const ojson& options) = 0;
};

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
  // Throws NotFound, or an error whose text is the reply (e.g. "submission is not editable").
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
  // The questions in their reply form with "mastered", their content and media URLs (media may
  // be null); never fails.
  virtual ojson EnrichWrongQuestions(const std::vector<repository::WrongQuestion>& questions,
                                     QuestionMedia* media) = 0;
};

// ---- Handler ----------------------------------------------------------------------------------

inline constexpr std::chrono::hours kStudentTokenTTL{2};

// Failed logins allowed within five minutes before further attempts are refused with 429: per
// (client address, ID-card number), per client address, and per ID-card number across all
// addresses. Only failures stay counted, so a class logging in from one address never locks
// itself out by succeeding.
inline constexpr ratelimit::LoginGuard::Limits kLoginLimits{
    .per_address = 60, .per_pair = 10, .per_name = 100, .window = std::chrono::minutes(5)};

struct Handler {
  const config::Config* cfg = nullptr;
  repository::Store* store = nullptr;
  repository::SetupState* setup_state = nullptr;
  ExperimentMedia* media = nullptr;
  DownloadSigner* upload = nullptr;
  QuestionMedia* qb_media = nullptr;
  LearningViews* learning = nullptr;
  WrongQuestionBook* wrong_questions = nullptr;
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
