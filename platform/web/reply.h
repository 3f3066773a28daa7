// Optional keys of a reply: a key is written only when its value is there, so a record's reply
// form reads as one line per key whatever the key's rule.
//
//   web::PutOpt(j, "score", sheet.score);            // std::optional<T>: left out when empty
//   web::PutTime(j, "submitted_at", sheet.submitted_at);  // RFC 3339 to the second
//   web::PutNonEmpty(j, "comment", sheet.comment);   // left out when ""
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"
#include "platform/web/web.h"

namespace orvella::web {

template <typename T>
void PutOpt(ojson& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

inline void PutTime(ojson& j, const char* key,
                    const std::optional<std::chrono::system_clock::time_point>& t) {
  if (t) j[key] = text::FormatRFC3339(*t);
}

inline void PutNonEmpty(ojson& j, const char* key, std::string_view v) {
  if (!v.empty()) j[key] = std::string(v);
}

// A JSON column's stored text as the value it holds; null for empty text or text that is not
// JSON.
inline ojson StoredJSON(std::string_view stored) {
  if (stored.empty()) return nullptr;
  ojson j = ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

}  // namespace orvella::web
