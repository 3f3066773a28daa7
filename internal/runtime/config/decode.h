// YAML text to a zero-based Config, with no expansion and no defaults.
#pragma once

#include <string_view>

#include "internal/runtime/config/config.h"

namespace orvella::config::internal {

// Throws std::runtime_error with the cause only (no "parse config: " prefix): a syntax error
// ("yaml: line 3, column 1: ...") or the list of values that do not fit their keys
// ("yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `abc` into integer").
Config Decode(std::string_view yaml);

}  // namespace orvella::config::internal
