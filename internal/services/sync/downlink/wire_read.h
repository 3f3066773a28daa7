// Taking a document a node sent apart into JSON; its records are read by pkg/syncproto.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvella::synckit {

// Parses a document a node sent: JSON within 200 levels, holding no U+0000. Returns a
// discarded value when it is not such a document.
nlohmann::json ParseWireJSON(std::string_view text);

}  // namespace orvella::synckit
