/*
 * The constructors are the only place these queues log; their enqueue methods drop work without a
 * trace.
 */
#include "internal/grading/grading.h"

#include "platform/log/log.h"

namespace orvella::grading {

UnavailableAIGrading::UnavailableAIGrading() {
  log::Info("feature off", {{"feature", "AI grading"}});
}

UnavailableAnswerCards::UnavailableAnswerCards() {
  log::Info("feature off", {{"feature", "answer-card recognition"}});
}

}  // namespace orvella::grading
