// The equipment lists of a request body as the terminal's authoring endpoints take them
// (experiments and practice papers), decoded with the binder's type-error texts
// (platform/web/list_body.h): 400 "json: cannot unmarshal <type> into field <field> of type
// <type>" for a list that is not one or an element of the wrong kind.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/experiments/equipment.h"

namespace orvella::repository {

// "equipment": [{"equipment_id", "quantity", "sort_order"}].
std::vector<EquipmentSelection> DecodeEquipmentSelections(const nlohmann::json& raw);
// "custom_equipment": [{"name", "code", "subject", "category", "unit", "quantity",
// "sort_order"}].
std::vector<EquipmentSnapshot> DecodeEquipmentSnapshots(const nlohmann::json& raw);

}  // namespace orvella::repository
