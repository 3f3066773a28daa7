#include "internal/services/sync/downlink/wire_read.h"

#include "platform/web/bind.h"

namespace orvella::synckit {

using nlohmann::json;

json ParseWireJSON(std::string_view text) {
  if (web::JSONHoldsNUL(text)) return json(json::value_t::discarded);
  bool too_deep = false;
  json doc = json::parse(
      text,
      [&too_deep](int depth, json::parse_event_t, json&) {
        if (depth > static_cast<int>(web::kMaxJSONDepth)) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return json(json::value_t::discarded);
  return doc;
}

}  // namespace orvella::synckit
