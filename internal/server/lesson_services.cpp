#include "internal/server/lesson_services.h"

#include <chrono>
#include <stdexcept>

#include "internal/storage/clients.h"
#include "platform/s3/s3.h"

namespace orvella::server {

std::string LessonPresigner::PresignedGetURL(std::string_view bucket, std::string_view object_key) {
  if (bucket.empty() || object_key.empty()) throw std::invalid_argument("no object to sign");
  return clients_.RewritePresignedURL(clients_.minio().PresignGet(
      std::string(bucket), std::string(object_key), std::chrono::minutes(30)));
}

}  // namespace orvella::server
