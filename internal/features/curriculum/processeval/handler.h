// The endpoints of the process evaluation dimension catalogue (processeval.cpp), scenariokit's
// plain dimension catalogue.
#pragma once

#include "internal/features/curriculum/processeval/processeval.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::processeval {

struct Handler : ProcessEvalDeps {
  // GET /api/v1/process-eval-dimensions (query "all")
  void List(web::Context& c) const;
  // GET /api/v1/process-eval-dimensions/:id
  void Get(web::Context& c) const;
  // POST /api/v1/process-eval-dimensions
  void Create(web::Context& c) const;
  // PUT /api/v1/process-eval-dimensions/:id
  void Update(web::Context& c) const;
  // DELETE /api/v1/process-eval-dimensions/:id
  void Delete(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::processeval
