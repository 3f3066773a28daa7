/*
 * Decodes the equipment lists of a request body into repository records. Each public decoder hands
 * DecodeList a function that builds one record, reading its fields through ElementInt and
 * ElementText. Absent and null fields become 0 or empty text, while a value of the wrong type ends
 * in ListTypeError's 400.
 */
#include "internal/terminalkit/equipment_body.h"

#include <limits>

namespace orvella::terminalkit {

using nlohmann::json;

namespace {

// Kept as 64-bit values so that ElementInt checks the range before the callers narrow the result
// to int.
constexpr int64_t kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kIntMax = std::numeric_limits<int>::max();

}  // namespace

// Must not return, since ElementInt has no value to give after calling it. A string as quantity
// reads "json: cannot unmarshal string into field equipment.quantity of type int".
void ListTypeError(const std::string& field, const json& value, const std::string& type) {
  throw web::HttpError(400, "json: cannot unmarshal " + std::string(value.type_name()) +
                                " into field " + field + " of type " + type);
}

int64_t ElementInt(const json& item, const char* key, const std::string& field, int64_t lo,
                   int64_t hi) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return 0;
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    // A number outside the range falls through to the error below: a quantity of 3000000000
    // exceeds 2147483647 and is refused.
    if (v >= lo && v <= hi) return v;
  } else if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(hi)) {
    return static_cast<int64_t>(it->get<uint64_t>());
  }
  // The upper bound also picks the type word in the message.
  ListTypeError(field + "." + key, *it, hi == std::numeric_limits<int>::max() ? "int" : "int64");
}

std::string ElementText(const json& item, const char* key, const std::string& field) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  if (!it->is_string()) ListTypeError(field + "." + key, *it, "string");
  return it->get<std::string>();
}

std::vector<repository::EquipmentSelection> DecodeEquipmentSelections(const json& raw) {
  return DecodeList<repository::EquipmentSelection>(
      raw, "equipment", "EquipmentSelection", [](const json& item) {
        repository::EquipmentSelection s;
        // The full 64-bit range is allowed, so zero and negative ids pass this step.
        s.equipment_id = ElementInt(item, "equipment_id", "equipment",
                                    std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max());
        s.quantity = static_cast<int>(ElementInt(item, "quantity", "equipment", kIntMin, kIntMax));
        s.sort_order =
            static_cast<int>(ElementInt(item, "sort_order", "equipment", kIntMin, kIntMax));
        return s;
      });
}

std::vector<repository::EquipmentSnapshot> DecodeEquipmentSnapshots(const json& raw) {
  return DecodeList<repository::EquipmentSnapshot>(
      raw, "custom_equipment", "EquipmentSnapshot", [](const json& item) {
        const std::string f = "custom_equipment";
        repository::EquipmentSnapshot s;
        // A missing name is stored as empty text, not refused here.
        s.name = ElementText(item, "name", f);
        s.code = ElementText(item, "code", f);
        s.subject = ElementText(item, "subject", f);
        s.category = ElementText(item, "category", f);
        s.unit = ElementText(item, "unit", f);
        s.quantity = static_cast<int>(ElementInt(item, "quantity", f, kIntMin, kIntMax));
        s.sort_order = static_cast<int>(ElementInt(item, "sort_order", f, kIntMin, kIntMax));
        return s;
      });
}

}  // namespace orvella::terminalkit
