// The subject catalogue's endpoints (subjects.cpp).
#pragma once

#include "internal/features/roster/subjects/subjects.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Subject;
}

namespace orvella::features::roster::subjects {

struct Handler : SubjectsDeps {
  // GET /api/v1/subjects
  void List(web::Context& c) const;
  // GET /api/v1/subjects/manage
  void ListAdmin(web::Context& c) const;
  // POST /api/v1/subjects
  void Create(web::Context& c) const;
  // PUT /api/v1/subjects/:code
  void Update(web::Context& c) const;
  // DELETE /api/v1/subjects/:code (disables)
  void Disable(web::Context& c) const;
  // POST /api/v1/subjects/:code/enable
  void Enable(web::Context& c) const;
};

// The reply form of a subject, keys in the record's order.
web::ojson ToJSON(const repository::Subject& s);

}  // namespace orvella::features::roster::subjects
