/*
 * Logs each switched-off queue when it is constructed, and hands the live grading count straight
 * to the repository, whose result and exceptions reach the caller unchanged.
 */
#include "internal/services/grading/queues/grading.h"

#include "internal/repository/grading/grading_live.h"
#include "platform/log/log.h"

namespace orvella::grading {

UnavailableAIGrading::UnavailableAIGrading() {
  log::Info("feature off", {{"feature", "AI grading"}});
}

UnavailableAnswerCards::UnavailableAnswerCards() {
  log::Info("feature off", {{"feature", "answer-card recognition"}});
}

std::optional<int64_t> StoreLiveGrading::CountUnfinishedLiveGradingForSession(int64_t session_id) {
  return repository::CountUnfinishedLiveGradingForSession(store_, session_id);
}

}  // namespace orvella::grading
