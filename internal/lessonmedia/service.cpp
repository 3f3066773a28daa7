#include "internal/lessonmedia/service.h"

#include <utility>

#include "platform/s3/s3.h"

namespace orvella::lessonmedia {

namespace {

std::string BucketOrDefault(std::string_view bucket) {
  return bucket.empty() ? std::string(kLessonBucket) : std::string(bucket);
}

// Object-store calls of a request end within this time.
constexpr std::chrono::seconds kStatTimeout{10};

}  // namespace

Service::Service(const s3::Client* client, repository::Store* store, RewriteURL rewrite)
    : client_(client), store_(store), rewrite_(std::move(rewrite)) {}

std::unique_ptr<Service> NewService(const s3::Client* client, repository::Store* store,
                                    RewriteURL rewrite) {
  return std::make_unique<Service>(client, store, std::move(rewrite));
}

void Service::ObjectExists(std::string_view bucket, std::string_view object_key) const {
  if (client_ == nullptr) throw StorageUnavailable();
  client_->StatObject(BucketOrDefault(bucket), std::string(object_key),
                      s3::After(kStatTimeout));
}

std::string Service::PresignGet(std::string_view bucket, std::string_view object_key) const {
  if (client_ == nullptr) throw StorageUnavailable();
  std::string url = client_->PresignGet(BucketOrDefault(bucket), std::string(object_key),
                                        std::chrono::duration_cast<std::chrono::seconds>(
                                            kDownloadLifetime));
  return rewrite_ ? rewrite_(url) : url;
}

}  // namespace orvella::lessonmedia
