// The one writer of reply JSON. Like nlohmann's compact dump (non-ASCII kept as UTF-8, invalid
// UTF-8 replaced by U+FFFD), except for real numbers, which follow the text rules' shortest
// form: a whole-valued float is written "0" or "2" (not "0.0"), 0.000001 stays "0.000001", and
// an exponent appears only below 1e-6 or from 1e21 ("1e-7", "1e+21"). A non-finite number is
// written null.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orvella::web {

std::string DumpJSON(const nlohmann::ordered_json& j);
std::string DumpJSON(const nlohmann::json& j);

}  // namespace orvella::web
