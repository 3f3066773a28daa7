// The push message: one JSON object {"v", "type", "ts", "payload"} per websocket text message,
// in both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvella::push {

inline constexpr int kEnvelopeVersion = 1;

struct Envelope {
  int v = kEnvelopeVersion;
  std::string type;
  // Creation time in whole Unix seconds.
  int64_t ts = 0;
  // The message body; null means none, and the "payload" key is then left out.
  nlohmann::ordered_json payload;
};

// An envelope of version 1 stamped with the clock's current second.
Envelope NewEnvelope(std::string_view type, nlohmann::ordered_json payload = nullptr);
// The same, stamped with the second of `now` (rounded down, also before 1970).
Envelope NewEnvelope(std::string_view type, nlohmann::ordered_json payload,
                     std::chrono::system_clock::time_point now);

// One compact JSON object, keys in the order v, type, ts, payload. nullopt when the envelope
// cannot be encoded.
std::optional<std::string> Marshal(const Envelope& e);

}  // namespace orvella::push
