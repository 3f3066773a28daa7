// The lesson handler's services (lessonhandler/services.h) bound to the real ones.
#pragma once

#include <string>
#include <string_view>

#include "internal/lessonhandler/services.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::server {

// Presigned downloads through the object store: a GET valid 30 minutes, on the public host.
class LessonPresigner : public lessonhandler::UploadService {
 public:
  explicit LessonPresigner(storage::Clients& clients) : clients_(clients) {}
  std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) override;

 private:
  storage::Clients& clients_;
};

}  // namespace orvella::server
