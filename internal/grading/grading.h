// The grading queues a handed-in submission feeds: AI scoring and answer-card recognition. The
// subsystems are not built yet; the composition root gives the handlers the Unavailable queues.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvella::grading {

// AI scoring of finished submissions.
class AIGradingQueue {
 public:
  virtual ~AIGradingQueue() = default;
  virtual bool Enabled() = 0;
  virtual std::string BaseURL() = 0;
  virtual int MaxRetries() = 0;
  // Queues (or renews) the submission's scoring job; failures are the caller's to ignore.
  virtual void EnqueueAIGradingJob(int64_t submission_id, const std::string& base_url,
                                   int max_retries) = 0;
};

// Answer-card recognition.
class AnswerCardQueue {
 public:
  virtual ~AnswerCardQueue() = default;
  virtual void TryEnqueueAfterAnswerCardUpload(std::string_view upload_id) = 0;
  virtual void TryEnqueueOnFinishSubmission(int64_t session_id, std::string_view device_id,
                                            int64_t submission_id) = 0;
};

// AI scoring switched off: nothing is queued. Logs "feature off" once when made.
class UnavailableAIGrading : public AIGradingQueue {
 public:
  UnavailableAIGrading();
  bool Enabled() override { return false; }
  std::string BaseURL() override { return ""; }
  int MaxRetries() override { return 0; }
  void EnqueueAIGradingJob(int64_t, const std::string&, int) override {}
};

// Answer-card recognition switched off: nothing is queued. Logs "feature off" once when made.
class UnavailableAnswerCards : public AnswerCardQueue {
 public:
  UnavailableAnswerCards();
  void TryEnqueueAfterAnswerCardUpload(std::string_view) override {}
  void TryEnqueueOnFinishSubmission(int64_t, std::string_view, int64_t) override {}
};

}  // namespace orvella::grading
