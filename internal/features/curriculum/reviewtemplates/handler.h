// The review template API under /api/v1/review-templates: ready-made comments for reviewing a
// submission or for a review broadcast, general or tied to one experiment. Changing and deleting
// a template are for its creator or an administrator.
#pragma once

#include "internal/features/curriculum/reviewtemplates/reviewtemplates.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct ReviewTemplate;
}

namespace orvella::features::curriculum::reviewtemplates {

struct Handler : ReviewTemplatesDeps {
  // GET /review-templates
  void List(web::Context& c) const;
  // GET /review-templates/:id
  void Get(web::Context& c) const;
  // POST /review-templates
  void Create(web::Context& c) const;
  // PUT /review-templates/:id
  void Update(web::Context& c) const;
  // DELETE /review-templates/:id
  void Delete(web::Context& c) const;
};

// "experiment_id", "experiment_name", "created_by" and "creator_name" left out when absent or
// empty.
web::ojson ToJSON(const repository::ReviewTemplate& t);

}  // namespace orvella::features::curriculum::reviewtemplates
