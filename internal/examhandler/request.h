// What the exam endpoints share: the optional times of a body and the task's normalisation.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::examhandler {

using TimePoint = std::chrono::system_clock::time_point;

// An optional RFC 3339 text as an optional time: empty or absent is no time; a text that does not
// parse answers 400 "invalid <key>".
std::optional<TimePoint> ParseTimePtr(const std::optional<std::string>& value, std::string_view key);

// Whether seats record: a given flag wins; without one, recording is on unless the runtime mode
// text (as received) normalises to "computer".
bool ResolveRecordingEnabled(const std::optional<bool>& flag, std::string_view runtime_mode);

// The stored forms of a task's value sets.
std::string NormalizeIdentityAuthMode(const std::string& v);
std::string NormalizeExamType(const std::string& v);
std::string NormalizeTaskRuntimeMode(const std::string& v);

}  // namespace orvella::examhandler
