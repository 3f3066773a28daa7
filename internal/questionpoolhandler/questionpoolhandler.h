// The staff API of the question pool (school mode): staff readers list and read pool items,
// teachers and administrators keep them and upload their pictures.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct QuestionPoolItem;
}  // namespace orvella::repository

namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::questionpoolhandler {

struct Handler {
  repository::Store& store;
  // Picture uploads and fresh download URLs in bodies.
  const questionbankmedia::QuestionMedia& media;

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

}  // namespace orvella::questionpoolhandler
