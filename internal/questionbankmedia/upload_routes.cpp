/*
 * Serves the two steps of a picture upload, init and complete, for both banks and pool items. Each
 * function binds the request body, calls the media method that matches the owner and replies 200
 * with its result.
 */
#include "internal/questionbankmedia/upload_routes.h"

#include <string>

#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::questionbankmedia {

// A binding failure ends the request before the media service is called. An owner other than kBank
// takes the pool route.
void ServeUploadInit(web::Context& c, const QuestionMedia& media, UploadOwner owner, int64_t id) {
  std::string content_type, file_name;
  web::Binder b(c);
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, ToJSON(owner == UploadOwner::kBank
                           ? media.InitUpload(id, content_type, file_name)
                           : media.InitPoolUpload(id, content_type, file_name)));
  } catch (const UploadError& e) {
    // An UploadError's own text goes to the client with 400; other exceptions pass through to the
    // caller.
    throw web::HttpError(400, e.what());
  }
}

void ServeUploadComplete(web::Context& c, const QuestionMedia& media, UploadOwner owner,
                         int64_t id) {
  std::string object_key, content_type, file_name;
  int64_t size_bytes = 0;
  web::Binder b(c);
  // The one field marked required, as it names the object to complete.
  b.Text("object_key", object_key).Required();
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  b.Int("size_bytes", size_bytes);
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, ToJSON(owner == UploadOwner::kBank
                           ? media.CompleteUpload(id, object_key, content_type, file_name,
                                                  size_bytes)
                           : media.CompletePoolUpload(id, object_key, content_type, file_name,
                                                      size_bytes)));
  } catch (const UploadError& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::questionbankmedia
