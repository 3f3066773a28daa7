// The endpoints of the teaching scenario catalogue (scenarios.cpp), and a scenario's reply form.
#pragma once

#include "internal/features/curriculum/scenarios/scenarios.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct TeachingScenario;
}  // namespace orvella::repository

namespace orvella::features::curriculum::scenarios {

struct Handler : ScenariosDeps {
  // GET /api/v1/teaching-scenarios (query "subject", "scene_type", "sample", "all")
  void List(web::Context& c) const;
  // GET /api/v1/teaching-scenarios/:id
  void Get(web::Context& c) const;
  // POST /api/v1/teaching-scenarios
  void Create(web::Context& c) const;
  // PUT /api/v1/teaching-scenarios/:id
  void Update(web::Context& c) const;
  // DELETE /api/v1/teaching-scenarios/:id
  void Delete(web::Context& c) const;
};

// The reply form of a scenario; the keys are the columns, the code lists JSON values.
web::ojson ToJSON(const repository::TeachingScenario& s);

}  // namespace orvella::features::curriculum::scenarios
