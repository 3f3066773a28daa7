#include "internal/learning/learning.h"

#include "platform/log/log.h"

namespace orvella::learning {

UnavailableRecorder::UnavailableRecorder() {
  log::Info("feature off", {{"feature", "learning write-back"}});
}

}  // namespace orvella::learning
