// What other subsystems ask of grading: the queues a handed-in submission feeds (AI scoring and
// answer-card recognition) and the proctor room's count of unfinished live grading. Until the
// grading subsystem binds them, the composition root gives the Unavailable forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::repository {
struct Store;
}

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

// The live grading of one exam session, as the proctor room shows it.
class LiveGrading {
 public:
  virtual ~LiveGrading() = default;
  // The graders' assignments on the session's submissions, in a live-graded task, that are
  // pending, or submitted while their submission is not finalized; none when grading is off.
  // Throws on a store failure (the caller leaves the figure out).
  virtual std::optional<int64_t> CountUnfinishedLiveGradingForSession(int64_t session_id) = 0;
};

// Live grading off: there is no figure to show.
class UnavailableLiveGrading : public LiveGrading {
 public:
  std::optional<int64_t> CountUnfinishedLiveGradingForSession(int64_t) override {
    return std::nullopt;
  }
};

// Live grading as the store counts it (repository/grading/grading_live.h).
class StoreLiveGrading : public LiveGrading {
 public:
  explicit StoreLiveGrading(repository::Store& store) : store_(store) {}
  std::optional<int64_t> CountUnfinishedLiveGradingForSession(int64_t session_id) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::grading
