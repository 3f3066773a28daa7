/*
 * Builds envelopes and encodes them for the wire. Keys are inserted in wire order, which
 * ordered_json keeps, and an exception while encoding is logged and turned into nullopt, so
 * callers only have to test the result.
 */
#include "internal/services/media/push/envelope.h"

#include <utility>

#include "platform/log/log.h"
#include "platform/web/json_writer.h"

namespace orvella::push {

Envelope NewEnvelope(std::string_view type, nlohmann::ordered_json payload) {
  return NewEnvelope(type, std::move(payload), std::chrono::system_clock::now());
}

Envelope NewEnvelope(std::string_view type, nlohmann::ordered_json payload,
                     std::chrono::system_clock::time_point now) {
  Envelope e;
  e.type = std::string(type);
  // floor rounds towards the past where duration_cast would round towards zero: -1500 ms gives -2,
  // not -1.
  e.ts = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  e.payload = std::move(payload);
  return e;
}

std::optional<std::string> Marshal(const Envelope& e) {
  try {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["v"] = e.v;
    j["type"] = e.type;
    j["ts"] = e.ts;
    if (!e.payload.is_null()) j["payload"] = e.payload;
    return web::DumpJSON(j);
  } catch (const std::exception& err) {
    log::Warn("push envelope not written", {{"type", e.type}, {"error", std::string(err.what())}});
    return std::nullopt;
  }
}

}  // namespace orvella::push
