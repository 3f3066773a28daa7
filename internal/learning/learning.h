// Learning write-back: evidence of what the students at a terminal did, for learning analytics.
// The subsystem is not built yet; the composition root gives the handlers UnavailableRecorder.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvella::learning {

class Recorder {
 public:
  virtual ~Recorder() = default;
  // After a submitted class quiz: evidence for the terminal's verified student; reports nothing.
  virtual void RecordLearningFromClassQuiz(int64_t session_id, int64_t quiz_id,
                                           std::string_view device_id,
                                           std::string_view quiz_title) = 0;
};

// Nothing is recorded. Logs "feature off" once when made.
class UnavailableRecorder : public Recorder {
 public:
  UnavailableRecorder();
  void RecordLearningFromClassQuiz(int64_t, int64_t, std::string_view, std::string_view) override {}
};

}  // namespace orvella::learning
