// The lesson media service: the files of lesson sessions in the object store (the session's
// folder "lessons/<id>/" of the bucket "videos"): whether an object is there and its presigned
// download address. Holds the object-store client (may be absent), the store and the rewrite of
// presigned addresses to the object store's public host; no other state, shared by all requests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::lessonmedia {

// The bucket of lesson files; an empty bucket means it.
inline constexpr char kLessonBucket[] = "videos";
// Download addresses of lesson files are valid this long.
inline constexpr std::chrono::minutes kDownloadLifetime{30};

// Thrown by every operation that needs the object store when the service has none.
class StorageUnavailable : public std::runtime_error {
 public:
  StorageUnavailable() : std::runtime_error("storage unavailable") {}
};

using RewriteURL = std::function<std::string(const std::string&)>;

class Service {
 public:
  // `client` may be null; an empty `rewrite` is the identity.
  Service(const s3::Client* client, repository::Store* store, RewriteURL rewrite);

  // Returns when the object exists; throws the store's error otherwise (a missing object is
  // one), StorageUnavailable without a client.
  void ObjectExists(std::string_view bucket, std::string_view object_key) const;
  // A presigned GET address valid 30 minutes, without response parameters, passed through the
  // rewrite; throws the store's error, StorageUnavailable without a client.
  std::string PresignGet(std::string_view bucket, std::string_view object_key) const;

  bool HasStorage() const { return client_ != nullptr; }

 private:
  const s3::Client* client_;
  repository::Store* store_;
  RewriteURL rewrite_;
};

std::unique_ptr<Service> NewService(const s3::Client* client, repository::Store* store,
                                    RewriteURL rewrite);

}  // namespace orvella::lessonmedia
