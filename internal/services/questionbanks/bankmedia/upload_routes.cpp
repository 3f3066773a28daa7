/*
 * Binds the two upload bodies and passes them to the bank or the pool item side of the media
 * service, as the owner value says. A body that fails to bind ends in a 400 before the service is
 * called, and an UploadError from the service becomes a 400 as well. Other exceptions are not
 * caught here.
 */
#include "internal/services/questionbanks/bankmedia/upload_routes.h"

#include <string>

#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::questionbankmedia {

UploadInitBody BindUploadInit(web::Context& c) {
  UploadInitBody body;
  web::Binder b(c);
  b.Text("content_type", body.content_type);
  b.Text("file_name", body.file_name);
  // Asked after the last field, so no partly bound body is returned.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  return body;
}

UploadCompleteBody BindUploadComplete(web::Context& c) {
  UploadCompleteBody body;
  web::Binder b(c);
  b.Text("object_key", body.object_key).Required();
  b.Text("content_type", body.content_type);
  b.Text("file_name", body.file_name);
  b.Int("size_bytes", body.size_bytes);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  return body;
}

void ServeUploadInit(web::Context& c, const QuestionMedia& media, UploadOwner owner, int64_t id) {
  // Names are matched to the struct's members by position. Both are strings, so reordering
  // UploadInitBody would swap them here without a compile error.
  const auto [content_type, file_name] = BindUploadInit(c);
  try {
    c.JSON(200,
           ToJSON(owner == UploadOwner::kBank ? media.InitUpload(id, content_type, file_name)
                                              : media.InitPoolUpload(id, content_type, file_name)));
  } catch (const UploadError& e) {
    throw web::HttpError(400, e.what());
  }
}

void ServeUploadComplete(web::Context& c, const QuestionMedia& media, UploadOwner owner,
                         int64_t id) {
  // By position again: the first three are all strings and must keep the order of
  // UploadCompleteBody.
  const auto [object_key, content_type, file_name, size_bytes] = BindUploadComplete(c);
  try {
    c.JSON(200,
           ToJSON(owner == UploadOwner::kBank
                      ? media.CompleteUpload(id, object_key, content_type, file_name, size_bytes)
                      : media.CompletePoolUpload(id, object_key, content_type, file_name,
                                                 size_bytes)));
  } catch (const UploadError& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::questionbankmedia
