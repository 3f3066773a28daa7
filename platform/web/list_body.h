// Lists of objects inside a JSON request body, decoded element by element with the binder's
// type-error texts: a list key that is not a list, or an element that is neither an object nor
// null, answers 400 "json: cannot unmarshal <type> into field <field> of type <type>".
//
//   std::vector<Item> items = web::DecodeList<Item>(raw, "items", "itemPayload",
//       [](const nlohmann::json& e) { return Item{web::ElementText(e, "title", "items")}; });
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::web {

// Throws web::HttpError(400) with the type-error text (the value's kind as nlohmann names it).
[[noreturn]] void ListTypeError(const std::string& field, const nlohmann::json& value,
                                const std::string& type);
// An integer member of a list element within [lo, hi] (absent or null: 0); the type named in a
// refusal is "int" when `hi` is the largest int, else "int64".
int64_t ElementInt(const nlohmann::json& item, const char* key, const std::string& field,
                   int64_t lo, int64_t hi);
// A text member of a list element (absent or null: "").
std::string ElementText(const nlohmann::json& item, const char* key, const std::string& field);

// The elements of a list key (absent or null: none); each element must be an object or null
// (null decodes as an empty element).
template <class T, class Decode>
std::vector<T> DecodeList(const nlohmann::json& raw, const std::string& field,
                          const std::string& type, Decode decode) {
  std::vector<T> out;
  if (raw.is_null()) return out;
  if (!raw.is_array()) ListTypeError(field, raw, "[]" + type);
  for (const nlohmann::json& item : raw) {
    if (item.is_null()) {
      out.push_back(T{});
      continue;
    }
    if (!item.is_object()) ListTypeError(field, item, type);
    out.push_back(decode(item));
  }
  return out;
}

}  // namespace orvella::web
