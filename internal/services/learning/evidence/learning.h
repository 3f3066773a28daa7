// Learning write-back: evidence of what the students at a terminal did, for learning analytics.
// The composition root gives the callers StoreRecorder.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvella::repository {
struct Store;
}
namespace orvella::learning {

class Recorder {
 public:
  virtual ~Recorder() = default;
  // After a submitted class quiz: evidence for the terminal's verified student; reports nothing.
  virtual void RecordLearningFromClassQuiz(int64_t session_id, int64_t quiz_id,
                                           std::string_view device_id,
                                           std::string_view quiz_title) = 0;
  // After a submission's final score is written (or cleared: none): evidence for the
  // submission's student from its session's experiment; reports nothing.
  virtual void RecordLearningFromSubmission(int64_t submission_id,
                                            std::optional<int64_t> final_score) = 0;
};

// Nothing is recorded. Logs "feature off" once when made.
class UnavailableRecorder : public Recorder {
 public:
  UnavailableRecorder();
  void RecordLearningFromClassQuiz(int64_t, int64_t, std::string_view, std::string_view) override {}
  void RecordLearningFromSubmission(int64_t, std::optional<int64_t>) override {}
};

// Writes the evidence and state bumps through the learning store; a failure is logged and
// swallowed, so the caller's own change is never undone or failed.
class StoreRecorder : public Recorder {
 public:
  explicit StoreRecorder(repository::Store& store) : store_(store) {}
  void RecordLearningFromClassQuiz(int64_t session_id, int64_t quiz_id, std::string_view device_id,
                                   std::string_view quiz_title) override;
  void RecordLearningFromSubmission(int64_t submission_id,
                                    std::optional<int64_t> final_score) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::learning
