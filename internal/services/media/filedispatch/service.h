// The file dispatch media service: takes a teacher's file into the object store for a lesson
// (a presigned PUT, then a completion that reads the stored object once for its real size, MD5
// and SHA-256), stages a session's teaching assets with their real size, computes the SHA-256 of
// files that lack one before a "run" dispatch, and hands out download links and removes uploaded
// objects. One Service is built by the composition root and shared; it holds no mutable state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/filedispatch/file_dispatch.h"
#include "platform/web/web.h"

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::filedispatchmedia {

// Every uploaded dispatch file goes to this bucket.
inline constexpr char kBucket[] = "videos";
inline constexpr int64_t kMaxFileBytes = 52428800;   // 50 MiB
inline constexpr int64_t kMaxTaskBytes = 209715200;  // 200 MiB
inline constexpr std::chrono::seconds kUploadURLLifetime{900};
inline constexpr std::chrono::seconds kDownloadURLLifetime{7200};
inline constexpr char kDefaultContentType[] = "application/octet-stream";

// A refusal of the service; what() is the reply's text ("file exceeds 50 MB limit", "presign: …",
// "session is not running", "invalid object_key for session", "file exceeds size limit", "size
// mismatch", "md5 mismatch", "read object: …").
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using URLRewriter = std::function<std::string(const std::string&)>;

struct InitResponse {
  std::string upload_id;
  std::string bucket;
  std::string object_key;
  std::string upload_url;
  std::chrono::system_clock::time_point expires_at;
  std::string content_type;  // the Content-Type the PUT must carry (signed)
};
// {"upload_id", "bucket", "object_key", "upload_url", "expires_at" (RFC 3339, seconds),
// "content_type"}.
web::ojson ToJSON(const InitResponse& r);

struct CompleteRequest {
  std::string upload_id;
  std::string object_key;
  std::string content_type;
  std::string file_name;
  int64_t size_bytes = 0;
  std::string md5;
};

// What one read of a stored object gives.
struct ObjectDigest {
  std::string md5;     // 32 lower-case hex digits
  std::string sha256;  // 64 lower-case hex digits
  int64_t size_bytes = 0;
};

// "lessons/<session>/dispatch/": the folder of a session's uploaded dispatch files.
std::string DispatchPrefix(int64_t session_id);

// A lesson's dispatch files as the lesson handler uses them. filedispatchmedia::Service
// implements it.
class DispatchMedia {
 public:
  virtual ~DispatchMedia() = default;
  // A key "lessons/<session>/dispatch/<uuid><ext>" (objectserve::KeyExtension of the file name:
  // its extension when "." and 1 to 10 ASCII letters or digits, else ".bin") and a presigned
  // PUT for 15 minutes, signed for the declared content type when it is of a media kind, else
  // for the type of the key's extension, else application/octet-stream
  // (objectserve::UploadSlotType); nothing is recorded. The declared size may not exceed
  // 50 MiB. Throws Error and NotFound (unknown session).
  virtual InitResponse InitUpload(int64_t session_id, std::string_view content_type,
                                  std::string_view file_name, int64_t size_bytes) const = 0;
  // Stages an uploaded object of a running session: the key in the session's dispatch folder,
  // the declared size (when given) within 50 MiB, the stored object's real size within 50 MiB
  // and equal to the declared one when that is given, the MD5 (when given; any case) equal to
  // the object's. The row carries the real size and both digests. Once per upload ID: a
  // completion of an upload ID the session already staged (a retry after a time-out) returns
  // that row, checks nothing more and stages nothing. Throws Error, NotFound and s3::Unavailable
  // (the store cannot be reached).
  virtual repository::FileDispatchStagedFile CompleteUpload(int64_t session_id,
                                                            std::optional<int64_t> created_by,
                                                            const CompleteRequest& in) const = 0;
  // Stages the session's teaching assets named by ID (trimmed), in the order given: an asset
  // staged before in the session gives its existing row; a new one is staged with its object's
  // real size (an object that cannot be found is skipped), an empty MD5 and its content type by
  // asset type. Unknown IDs are skipped; a session that does not exist or whose list does not
  // read stages nothing. Throws database errors.
  virtual std::vector<repository::FileDispatchStagedFile> ImportTeachingAssets(
      int64_t session_id, const std::vector<std::string>& asset_ids,
      std::optional<int64_t> created_by) const = 0;
  // Reads every file without a SHA-256 from the store and records its digest and real size on
  // the staged row (and in `files`). Throws Error ("read object: …") and database errors.
  virtual void EnsureDigests(std::vector<repository::FileDispatchStagedFile>& files) const = 0;
  // A presigned GET for 2 hours through the rewriter. Throws Error.
  virtual std::string PresignDownload(std::string_view bucket,
                                      std::string_view object_key) const = 0;
  // Removes the object of a staged file (its row already deleted) when it is an upload of this
  // session (bucket "videos", key in the session's dispatch folder) and no staged row or task
  // file of the session names it any more; a teaching asset's object stays. Whether it removed.
  virtual bool DeleteStagedObject(const repository::FileDispatchStagedFile& staged) const = 0;
};

class Service : public DispatchMedia {
 public:
  // No rewriter hands URLs out as signed.
  Service(const s3::Client& client, repository::Store& store, URLRewriter rewrite = {});

  InitResponse InitUpload(int64_t session_id, std::string_view content_type,
                          std::string_view file_name, int64_t size_bytes) const override;
  repository::FileDispatchStagedFile CompleteUpload(int64_t session_id,
                                                    std::optional<int64_t> created_by,
                                                    const CompleteRequest& in) const override;
  std::vector<repository::FileDispatchStagedFile> ImportTeachingAssets(
      int64_t session_id, const std::vector<std::string>& asset_ids,
      std::optional<int64_t> created_by) const override;
  void EnsureDigests(std::vector<repository::FileDispatchStagedFile>& files) const override;
  std::string PresignDownload(std::string_view bucket, std::string_view object_key) const override;
  bool DeleteStagedObject(const repository::FileDispatchStagedFile& staged) const override;

  // Removes the object; nothing when either is blank (trimmed). Throws Error and the store's
  // errors.
  void DeleteObject(std::string_view bucket, std::string_view object_key) const;
  // Reads the whole object once. Throws the store's errors.
  ObjectDigest ObjectDigests(std::string_view bucket, std::string_view object_key) const;

 private:
  std::string Rewrite(const std::string& url) const;
  const s3::Client& client_;
  repository::Store& store_;
  URLRewriter rewrite_;
};

// "pdf" → "application/pdf", "image" → "image/jpeg", "video" → "video/mp4", else
// "application/octet-stream".
std::string ContentTypeForAsset(std::string_view asset_type);

}  // namespace orvella::filedispatchmedia
