// The process evaluation dimension catalogue under /api/v1/process-eval-dimensions: every signed-in
// user reads it, administrators change it.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}  // namespace orvella::repository

namespace orvella::processevalhandler {

struct Handler {
  repository::Store& store;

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

}  // namespace orvella::processevalhandler
