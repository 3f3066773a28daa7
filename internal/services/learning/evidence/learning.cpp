#include "internal/services/learning/evidence/learning.h"

#include "internal/repository/learning/write_back.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::learning {

UnavailableRecorder::UnavailableRecorder() {
  log::Info("feature off", {{"feature", "learning write-back"}});
}

void StoreRecorder::RecordLearningFromClassQuiz(int64_t session_id, int64_t quiz_id,
                                                std::string_view device_id,
                                                std::string_view quiz_title) {
  try {
    repository::RecordClassQuizLearning(store_, session_id, quiz_id, device_id, quiz_title);
  } catch (const std::exception& e) {
    log::Warn("learning write-back failed",
              {{"session_id", session_id}, {"quiz_id", quiz_id}, {"error", pg::ErrorMessage(e)}});
  }
}

void StoreRecorder::RecordLearningFromSubmission(int64_t submission_id,
                                                 std::optional<int64_t> final_score) {
  try {
    repository::RecordSubmissionLearning(store_, submission_id, final_score);
  } catch (const std::exception& e) {
    log::Warn("learning write-back failed",
              {{"submission_id", submission_id}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace orvella::learning
