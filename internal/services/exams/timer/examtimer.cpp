/*
 * Leaves a log line at construction as the only effect of the do-nothing timer.
 */
#include "internal/services/exams/timer/examtimer.h"

#include "platform/log/log.h"

namespace orvella::examtimer {

UnavailableTimer::UnavailableTimer() { log::Info("feature off", {{"feature", "exam timer"}}); }

}  // namespace orvella::examtimer
