// The terminal routes with which a student terminal hands in its work during a lesson or an exam:
// start an upload, report an upload as complete, and finish the submission. The routes have no
// router guard: each checks the terminal itself (its stored token only).
//
// The services the finish calls are seen through the small interfaces below, bound by the
// composition root; a service left empty skips the step that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/upload/service.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::uploadhandler {

// A refusal of a service whose text is the reply ("submission not found or already submitted",
// "device seat not found"). Other failures of the services are answered with the route's 500
// text and logged.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The submission of a terminal in a session.
struct Submission {
  int64_t id = 0;
  std::string seat_no;
};

// The submissions store.
class Submissions {
 public:
  virtual ~Submissions() = default;
  // The terminal's submission in the session, created when missing.
  virtual Submission GetOrCreateSubmission(int64_t session_id, std::string_view device_id) = 0;
  // The terminal's "uploading" submission becomes "submitted" (with the exam candidate when
  // given) and its session row "submitted". Throws Refusal("submission not found or already
  // submitted") when there is nothing to finish.
  virtual void FinishSubmission(int64_t session_id, std::string_view device_id,
                                std::optional<int64_t> exam_candidate_id) = 0;
  // Whether the submission holds a file of the role; throws when it cannot be read.
  virtual bool HasSubmissionFileRole(int64_t submission_id, std::string_view file_role) = 0;
};

// The recorder: the seat's running recordings.
class SeatRecorder {
 public:
  virtual ~SeatRecorder() = default;
  // Ends and stores the seat's running recordings; throws when that fails.
  virtual void FinalizeSeatRecordings(int64_t session_id, std::string_view device_id) = 0;
};

// The seat's stored recordings and the camera roles an experiment requires.
class Recordings {
 public:
  virtual ~Recordings() = default;
  // Attaches the seat's stored recordings to the submission and returns the required camera
  // roles whose video it still lacks. Throws Refusal for a refusal ("device seat not found").
  virtual std::vector<std::string> MergeSubmissionRecordings(int64_t session_id,
                                                             std::string_view device_id) = 0;
};

// Node synchronisation: exam progress upward.
class ExamSyncNotifier {
 public:
  virtual ~ExamSyncNotifier() = default;
  virtual void NotifyExamExecutionProgress(int64_t exam_task_id, std::string_view milestone) = 0;
};

// AI scoring of finished submissions.
class AIGradingEnqueuer {
 public:
  virtual ~AIGradingEnqueuer() = default;
  virtual bool Enabled() = 0;
  virtual std::string BaseURL() = 0;
  virtual int MaxRetries() = 0;
  // Queues (or renews) the submission's scoring job; failures are the caller's to ignore.
  virtual void EnqueueAIGradingJob(int64_t submission_id, const std::string& base_url,
                                   int max_retries) = 0;
};

// Answer-card recognition.
class OmrEnqueuer {
 public:
  virtual ~OmrEnqueuer() = default;
  virtual void TryEnqueueAfterAnswerCardUpload(std::string_view upload_id) = 0;
  virtual void TryEnqueueOnFinishSubmission(int64_t session_id, std::string_view device_id,
                                            int64_t submission_id) = 0;
};

struct Handler {
  const upload::Service* upload = nullptr;
  repository::Store* store = nullptr;
  Submissions* submissions = nullptr;
  SeatRecorder* recorder = nullptr;
  Recordings* recordings = nullptr;
  ExamSyncNotifier* sync = nullptr;
  AIGradingEnqueuer* ai_grading = nullptr;
  OmrEnqueuer* omr = nullptr;

  // POST /api/v1/device/upload/init
  void InitUpload(web::Context& c) const;
  // POST /api/v1/device/upload/complete
  void CompleteUpload(web::Context& c) const;
  // POST /api/v1/device/submissions/finish
  void FinishSubmission(web::Context& c) const;
};

// The token of the "Authorization" header, trimmed: what follows "Bearer " (that exact case),
// else the whole value.
std::string BearerToken(std::string_view header);

// "缺少录像：" and the roles' labels joined by "、".
std::string MissingVideosDetail(const std::vector<std::string>& roles);

}  // namespace orvella::uploadhandler
