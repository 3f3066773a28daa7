// The kind of a JSON value as decoding errors name it: "string", "bool", "number", "array",
// "object" or "null"; and the member lookup of lenient readers.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "pkg/text/text.h"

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

// The member `key` of an object: the exact key, else the first whose letter case alone differs
// (simple Unicode case folding); null when neither is there.
template <class Json>
const Json* MemberFold(const Json& obj, std::string_view key) {
  if (auto it = obj.find(key); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (EqualFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

// The part of a model's reply to decode as a JSON object: from its first "{" to its last "}"
// when both are there in that order, else the whole text (prose and code fences around an
// object fall away).
inline std::string_view JSONObjectSpan(std::string_view s) {
  const size_t open = s.find('{');
  const size_t close = s.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return s;
  return s.substr(open, close - open + 1);
}

}  // namespace orvella::text
