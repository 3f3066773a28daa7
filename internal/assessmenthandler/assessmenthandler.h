// The assessment dimension catalogue under /api/v1/assessment-dimensions: every signed-in user
// reads it, administrators change it.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}  // namespace orvella::repository

namespace orvella::assessmenthandler {

struct Handler {
  repository::Store& store;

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

}  // namespace orvella::assessmenthandler
