// The equipment catalogue endpoints (equipment.h).
#pragma once

#include <optional>
#include <string>

#include "internal/features/experiments/equipment/equipment.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct LabEquipment;
}

namespace orvella::features::experiments::equipment {

struct Handler : EquipmentDeps {
  // GET /api/v1/equipment: every matching row, or a page when "page" or "page_size" is given.
  void List(web::Context& c) const;
  // GET /api/v1/equipment/:id
  void Get(web::Context& c) const;
  // POST /api/v1/equipment
  void Create(web::Context& c) const;
  // PUT /api/v1/equipment/:id: a full replacement; the model assets stay.
  void Update(web::Context& c) const;
  // DELETE /api/v1/equipment/:id
  void Delete(web::Context& c) const;
};

// The status of a body: trimmed; empty is "enabled"; "enabled" and "disabled" as they are;
// nothing for anything else.
std::optional<std::string> NormalizeStatus(const std::string& v);

web::ojson ToJSON(const repository::LabEquipment& v);

}  // namespace orvella::features::experiments::equipment
