// The kind of a JSON value as decoding errors name it: "string", "bool", "number", "array",
// "object" or "null".
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvella::text {

template <class Json>
std::string_view JSONKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

}  // namespace orvella::text
