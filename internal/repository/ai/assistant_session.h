// What the terminals' AI assistant relay knows of a terminal's running session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct AssistantSession {
  int64_t session_id = 0;
  std::string session_type;  // "lesson" or "exam"
  std::string experiment_name;
  std::optional<bool> ai_assistant_enabled;  // the teacher's switch; none when never set
};

// The terminal's running session (as GetActiveSessionForDevice finds it) with its switch;
// nothing when the terminal has none. Throws the reads' errors.
std::optional<AssistantSession> GetAssistantSession(Store& store, std::string_view device_id);

}  // namespace orvella::repository
