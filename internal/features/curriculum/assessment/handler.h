// The endpoints of the literacy (assessment) dimension catalogue (assessment.cpp); the reply
// form in repository/curriculum/catalog_dimension_json.h.
#pragma once

#include "internal/features/curriculum/assessment/assessment.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::assessment {

struct Handler : AssessmentDeps {
  // GET /api/v1/assessment-dimensions (query "type", "subject", "all")
  void List(web::Context& c) const;
  // GET /api/v1/assessment-dimensions/:id
  void Get(web::Context& c) const;
  // POST /api/v1/assessment-dimensions
  void Create(web::Context& c) const;
  // PUT /api/v1/assessment-dimensions/:id
  void Update(web::Context& c) const;
  // DELETE /api/v1/assessment-dimensions/:id
  void Delete(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::assessment
