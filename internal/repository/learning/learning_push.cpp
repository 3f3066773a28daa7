#include "internal/repository/learning/learning_push.h"

#include <exception>
#include <memory>
#include <string>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::repository {
namespace {

// A setting sent ahead, trimmed; "" when it is missing or cannot be read.
std::string ReadSetting(SentConfig& sent) {
  try {
    return text::TrimSpace(ReadConfig(sent));
  } catch (const std::exception& e) {
    SkipStep("read learning push setting", e);
    return "";
  }
}

}  // namespace

bool LearningLRSEnabledValue(std::string_view value) {
  return text::EqualFold(text::TrimSpace(value), "true");
}

void QueueLearningPush(Store& store, int64_t org_class_id) {
  std::shared_ptr<SentConfig> enabled, endpoint;
  try {
    // Both reads travel in one round trip.
    enabled = SendConfig(store, kLearningLRSEnabledKey);
    endpoint = SendConfig(store, kLearningLRSEndpointKey);
  } catch (const std::exception& e) {
    SkipStep("read learning push settings", e, {{"org_class_id", org_class_id}});
    return;  // the store cannot be reached: the push counts as off
  }
  const bool on = LearningLRSEnabledValue(ReadSetting(*enabled));
  if (!on || ReadSetting(*endpoint).empty()) return;
  try {
    EnqueueLearningXAPIPush(store, org_class_id, std::nullopt, 0);
  } catch (const std::exception& e) {
    log::Warn("learning push not queued",
              {{"org_class_id", org_class_id}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace orvella::repository
