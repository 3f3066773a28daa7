// The strict readers of a question-bank document's fields (the exchange file, the bundle, the
// import template): members matched in lower case with null ones skipped, and each value of the
// one JSON type its field takes, else std::invalid_argument naming the field.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace orvella::questionbankmedia::docfields {

[[noreturn]] inline void Wrong(const std::string& key, const char* want) {
  throw std::invalid_argument("field \"" + key + "\" must be " + want);
}

// Calls f(lower-case key, value) for each member of an object that is not null.
template <class F>
void Members(const nlohmann::json& v, const std::string& what, F&& f) {
  if (!v.is_object()) Wrong(what, "an object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_null()) continue;
    f(text::ToLower(it.key()), it.value());
  }
}

inline std::string Str(const std::string& key, const nlohmann::json& v) {
  if (!v.is_string()) Wrong(key, "a string");
  return v.get<std::string>();
}

inline int64_t Int64(const std::string& key, const nlohmann::json& v) {
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() &&
       v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
    Wrong(key, "an integer");
  }
  return v.get<int64_t>();
}

inline double Real(const std::string& key, const nlohmann::json& v) {
  if (!v.is_number()) Wrong(key, "a number");
  return v.get<double>();
}

inline bool Bool(const std::string& key, const nlohmann::json& v) {
  if (!v.is_boolean()) Wrong(key, "a boolean");
  return v.get<bool>();
}

}  // namespace orvella::questionbankmedia::docfields
