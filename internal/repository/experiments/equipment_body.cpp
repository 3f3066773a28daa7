/*
 * Turns two JSON lists, links to catalogue rows and equipment given by value, into typed vectors.
 * Each decoder gives DecodeList the list's name, the element type's name for error texts, and a
 * lambda that builds one element field by field. Values come out as sent: trimming, default
 * quantities and sort orders, and the dropping of repeats belong to NormalizeEquipmentSelections
 * and EnsureEquipmentFromSnapshots.
 */
#include "internal/repository/experiments/equipment_body.h"

#include <limits>

#include "platform/web/list_body.h"

namespace orvella::repository {

using nlohmann::json;

namespace {

// The range given to ElementInt for fields stored as int, so that the casts below narrow nothing;
// equipment_id is 64 bits wide and gets the whole int64_t range.
constexpr int64_t kBodyIntMin = std::numeric_limits<int>::min();
constexpr int64_t kBodyIntMax = std::numeric_limits<int>::max();

}  // namespace

std::vector<EquipmentSelection> DecodeEquipmentSelections(const json& raw) {
  return web::DecodeList<EquipmentSelection>(
      raw, "equipment", "EquipmentSelection", [](const json& item) {
        EquipmentSelection s;
        s.equipment_id =
            web::ElementInt(item, "equipment_id", "equipment", std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max());
        s.quantity = static_cast<int>(
            web::ElementInt(item, "quantity", "equipment", kBodyIntMin, kBodyIntMax));
        s.sort_order = static_cast<int>(
            web::ElementInt(item, "sort_order", "equipment", kBodyIntMin, kBodyIntMax));
        return s;
      });
}

std::vector<EquipmentSnapshot> DecodeEquipmentSnapshots(const json& raw) {
  return web::DecodeList<EquipmentSnapshot>(
      raw, "custom_equipment", "EquipmentSnapshot", [](const json& item) {
        const std::string f = "custom_equipment";
        EquipmentSnapshot s;
        s.name = web::ElementText(item, "name", f);
        s.code = web::ElementText(item, "code", f);
        s.subject = web::ElementText(item, "subject", f);
        s.category = web::ElementText(item, "category", f);
        s.unit = web::ElementText(item, "unit", f);
        s.quantity =
            static_cast<int>(web::ElementInt(item, "quantity", f, kBodyIntMin, kBodyIntMax));
        s.sort_order =
            static_cast<int>(web::ElementInt(item, "sort_order", f, kBodyIntMin, kBodyIntMax));
        return s;
      });
}

}  // namespace orvella::repository
