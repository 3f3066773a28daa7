// The subject catalogue API under /api/v1/subjects: the enabled list for every signed-in user,
// the full list and the changes for administrators. Subjects are disabled, never deleted.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Subject;
}  // namespace orvella::repository

namespace orvella::subjecthandler {

struct Handler {
  repository::Store& store;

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

}  // namespace orvella::subjecthandler
