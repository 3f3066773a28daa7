// The picture upload routes shared by banks and pool items, once the route has checked the
// owner: the body bound (the binder's message answers 400), the owner's upload slot or
// completion, and the service's refusals (UploadError) answered 400 with their text.
#pragma once

#include <cstdint>
#include <string>

#include "internal/services/questionbanks/bankmedia/service.h"
#include "platform/web/web.h"

namespace orvella::questionbankmedia {

enum class UploadOwner { kBank, kPoolItem };

// The bodies of an upload slot's request and of its completion, bound; a body that cannot be
// bound answers 400 with the binder's message. Every upload route of picture folders reads these.
struct UploadInitBody {
  std::string content_type;
  std::string file_name;
};
struct UploadCompleteBody {
  std::string object_key;  // required
  std::string content_type;
  std::string file_name;
  int64_t size_bytes = 0;
};
UploadInitBody BindUploadInit(web::Context& c);
UploadCompleteBody BindUploadComplete(web::Context& c);

// Body {"content_type", "file_name"}; replies the InitResponse.
void ServeUploadInit(web::Context& c, const QuestionMedia& media, UploadOwner owner, int64_t id);
// Body {"object_key" (required), "content_type", "file_name", "size_bytes"}; replies the Asset.
void ServeUploadComplete(web::Context& c, const QuestionMedia& media, UploadOwner owner,
                         int64_t id);

}  // namespace orvella::questionbankmedia
