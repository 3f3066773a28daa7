// The endpoints of the scenarios' materials and of the material collection dimension catalogue
// (materials.cpp), and a material's reply form.
#pragma once

#include "internal/features/curriculum/materials/materials.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct TeachingScenarioMaterial;
}  // namespace orvella::repository

namespace orvella::features::curriculum::materials {

struct Handler : MaterialsDeps {
  // GET /api/v1/scenario-materials (query "scenario_id", "all")
  void ListMaterials(web::Context& c) const;
  // GET /api/v1/teaching-scenarios/:id/materials (query "all")
  void ListScenarioMaterials(web::Context& c) const;
  // GET /api/v1/scenario-materials/:id
  void GetMaterialItem(web::Context& c) const;
  // POST /api/v1/scenario-materials and POST /api/v1/teaching-scenarios/:id/materials
  void CreateMaterialItem(web::Context& c) const;
  // PUT /api/v1/scenario-materials/:id
  void UpdateMaterialItem(web::Context& c) const;
  // DELETE /api/v1/scenario-materials/:id
  void DeleteMaterialItem(web::Context& c) const;

  // GET /api/v1/material-dimensions (query "all")
  void List(web::Context& c) const;
  // GET /api/v1/material-dimensions/:id
  void Get(web::Context& c) const;
  // POST /api/v1/material-dimensions
  void Create(web::Context& c) const;
  // PUT /api/v1/material-dimensions/:id
  void Update(web::Context& c) const;
  // DELETE /api/v1/material-dimensions/:id
  void Delete(web::Context& c) const;
};

// The reply form of a material; the scenario's code and title are left out when empty.
web::ojson ToJSON(const repository::TeachingScenarioMaterial& m);

}  // namespace orvella::features::curriculum::materials
