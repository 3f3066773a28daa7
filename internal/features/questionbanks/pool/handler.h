// The question pool's endpoints (pool.cpp) and the reply form of a pool item.
#pragma once

#include "internal/features/questionbanks/pool/pool.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct QuestionPoolItem;
}

namespace orvella::features::questionbanks::pool {

struct Handler : PoolDeps {
  // GET /api/v1/question-pool: the page record, newest first; every matching item without
  // "page" and "page_size".
  void List(web::Context& c) const;
  // GET /api/v1/question-pool/:id: {"item": item} with download URLs in its body.
  void Get(web::Context& c) const;
  // POST /api/v1/question-pool: 201 with the item (the status column's default applies).
  void Create(web::Context& c) const;
  // PUT /api/v1/question-pool/:id: a full replacement of the editable fields; tags only when the
  // body names them.
  void Update(web::Context& c) const;
  // DELETE /api/v1/question-pool/:id
  void Remove(web::Context& c) const;
  // POST /api/v1/question-pool/:id/media/upload/init and .../complete: picture uploads of an
  // item, whatever its status.
  void InitMediaUpload(web::Context& c) const;
  void CompleteMediaUpload(web::Context& c) const;
};

// The stored form: the body as stored (null when empty), the four optional values and the tag
// IDs left out when absent.
web::ojson ToJSON(const repository::QuestionPoolItem& v);

}  // namespace orvella::features::questionbanks::pool
