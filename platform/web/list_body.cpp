/*
 * Reads typed members out of one element of a JSON list. An absent or null member gives a default,
 * and a value that does not fit goes to the shared thrower, which answers 400 with a dotted field
 * path.
 */
#include "platform/web/list_body.h"

#include <limits>

#include "platform/web/errors.h"

namespace orvella::web {

using nlohmann::json;

void ListTypeError(const std::string& field, const json& value, const std::string& type) {
  throw HttpError(400, "json: cannot unmarshal " + std::string(value.type_name()) + " into field " +
                           field + " of type " + type);
}

int64_t ElementInt(const json& item, const char* key, const std::string& field, int64_t lo,
                   int64_t hi) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return 0;
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    if (v >= lo && v <= hi) return v;
  } else if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(hi)) {
    return static_cast<int64_t>(it->get<uint64_t>());
  }
  // Fractions, strings and integers refused above end here: 1.5 under "n" in "items" with a wide
  // range reads "cannot unmarshal number into field items.n of type int64".
  ListTypeError(field + "." + key, *it, hi == std::numeric_limits<int>::max() ? "int" : "int64");
}

std::string ElementText(const json& item, const char* key, const std::string& field) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  if (!it->is_string()) ListTypeError(field + "." + key, *it, "string");
  return it->get<std::string>();
}

}  // namespace orvella::web
