// Photos of exam candidates in the object store (bucket "videos", keys of pkg/examcandidatemedia):
// upload slots of a task's photos, the check of an uploaded photo, the check of a key given to a
// candidate, and the download address every reader of a candidate shows. Service is the one
// implementation; UnavailablePhotos stands in where no object store is wired (unit tests of the
// terminal handler).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/services/questionbanks/bankmedia/service.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::candidatemedia {

// Upload URLs and download URLs are signed for 15 minutes.
inline constexpr std::chrono::seconds kURLLifetime{900};

// The upload records and refusals of picture folders: a refused upload step or key (UploadError,
// its text the 400 reply's error), an upload slot (its PUT must carry exactly the Content-Type
// given to InitUpload) and an uploaded photo as the store holds it.
using UploadError = questionbankmedia::UploadError;
using InitResponse = questionbankmedia::InitResponse;
using Asset = questionbankmedia::Asset;

// The photo service is off: answered 503 "storage unavailable".
class PhotosOff : public std::runtime_error {
 public:
  PhotosOff() : std::runtime_error("storage unavailable") {}
};

class Photos {
 public:
  virtual ~Photos() = default;

  // A presigned download URL of the photo's object; none when the key is empty, the service is off
  // or no URL can be signed (the reply then has no photo address). The object's existence is not
  // checked.
  virtual std::optional<std::string> ResolveURL(std::string_view object_key) = 0;

  // An upload slot in the task's folder. Only picture types are taken (image/jpeg, image/jpg,
  // image/png, image/gif, image/webp, compared lower-cased) and the PUT is signed for exactly the
  // given type. The key's extension is the file name's (from its last "." after any "/" or "\",
  // case kept) when that is 1 to 10 ASCII letters or digits, else the type's own. Throws
  // UploadError ("unsupported content type", "presign: <cause>"), PhotosOff.
  virtual InitResponse InitUpload(int64_t exam_task_id, const std::string& content_type,
                                  const std::string& file_name) = 0;

  // The uploaded object of the task's folder with a download URL; its size and content type are the
  // stored object's (the given ones are not used). Throws UploadError ("invalid object key
  // prefix", "object not found: <cause>"), s3::Unavailable when the store cannot be reached,
  // PhotosOff.
  virtual Asset CompleteUpload(int64_t exam_task_id, const std::string& object_key,
                               const std::string& content_type, const std::string& file_name,
                               int64_t size_bytes) = 0;

  // Whether a key may be given to a candidate of the task: it must lie in the task's folder. Throws
  // UploadError "invalid object key prefix", PhotosOff.
  virtual void CheckKey(int64_t exam_task_id, std::string_view object_key) = 0;
};

using questionbankmedia::URLRewriter;

class Service : public Photos {
 public:
  // An empty rewriter leaves URLs as they are.
  Service(const s3::Client& client, URLRewriter rewrite);

  std::optional<std::string> ResolveURL(std::string_view object_key) override;
  InitResponse InitUpload(int64_t exam_task_id, const std::string& content_type,
                          const std::string& file_name) override;
  Asset CompleteUpload(int64_t exam_task_id, const std::string& object_key,
                       const std::string& content_type, const std::string& file_name,
                       int64_t size_bytes) override;
  void CheckKey(int64_t exam_task_id, std::string_view object_key) override;

 private:
  const s3::Client& client_;
  URLRewriter rewrite_;
};

// No photos: no addresses, and every upload step or key throws PhotosOff. Logs "feature off" once
// when made.
class UnavailablePhotos : public Photos {
 public:
  UnavailablePhotos();
  std::optional<std::string> ResolveURL(std::string_view) override { return std::nullopt; }
  InitResponse InitUpload(int64_t, const std::string&, const std::string&) override {
    throw PhotosOff();
  }
  Asset CompleteUpload(int64_t, const std::string&, const std::string&, const std::string&,
                       int64_t) override {
    throw PhotosOff();
  }
  void CheckKey(int64_t, std::string_view) override { throw PhotosOff(); }
};

}  // namespace orvella::candidatemedia
