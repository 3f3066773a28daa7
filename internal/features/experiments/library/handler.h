// The experiment library's record endpoints (library.h). Every endpoint that returns one
// experiment answers the experiment reply (experimentkit::ExperimentReply).
#pragma once

#include "internal/features/experiments/library/library.h"
#include "platform/web/web.h"

namespace orvella::features::experiments::library {

struct Handler : LibraryDeps {
  // GET /api/v1/experiments: every match ({"items","total"}), or a page when "page" or
  // "page_size" is given (20 by default, at most 100).
  void List(web::Context& c) const;
  // GET /api/v1/experiments/:id
  void Get(web::Context& c) const;
  // POST /api/v1/experiments
  void Create(web::Context& c) const;
  // PUT /api/v1/experiments/:id: checked whole, then written in one transaction.
  void Update(web::Context& c) const;
  // DELETE /api/v1/experiments/:id (drafts only)
  void Delete(web::Context& c) const;
  // PUT /api/v1/experiments/:id/rubric
  void UpdateRubric(web::Context& c) const;
  // PUT /api/v1/experiments/:id/ai-exp-code
  void UpdateAIExpCode(web::Context& c) const;
};

}  // namespace orvella::features::experiments::library
