// The lesson media service: the files of lesson sessions in the object store (the session's
// folder "lessons/<id>/" of the bucket "videos"): the upload slots of teaching assets and their
// completion into the session's list, whether an object is there and its presigned download
// address. Holds the object-store client (may be absent), the store and the rewrite of
// presigned addresses to the object store's public host; no other state, shared by all requests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/screens/session_teaching_assets.h"
#include "platform/web/web.h"

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
struct SessionRecording;
}  // namespace orvella::repository

namespace orvella::lessonmedia {

// The bucket of lesson files; an empty bucket means it.
inline constexpr char kLessonBucket[] = "videos";
// Download addresses of lesson files are valid this long.
inline constexpr std::chrono::minutes kDownloadLifetime{30};
// Upload slots of teaching assets are valid this long.
inline constexpr std::chrono::minutes kUploadLifetime{15};

// The asset type of a file: "pdf" when the lower-cased content type contains "pdf" or the
// lower-cased name ends in ".pdf", else "image" / "video" for a content type beginning "image/" /
// "video/", else "file".
std::string DetectAssetType(std::string_view content_type, std::string_view file_name);

// `prefix` followed by the server's local time of day at `now` as "HH:MM": the default title of
// a kept teacher screen recording.
std::string LocalClockTitle(std::string_view prefix, std::chrono::system_clock::time_point now);

// "lessons/<session>/assets/": the folder of a session's uploaded teaching assets.
std::string AssetFolder(int64_t session_id);

// A refusal or failure of an asset upload; what() is the text the console shows.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InitRequest {
  std::string content_type;
  std::string file_name;
  std::string title;
};

struct InitResponse {
  std::string upload_id;  // version-4 UUID, lower case
  std::string bucket;     // "videos"
  std::string object_key;
  std::string upload_url;  // presigned PUT, rewritten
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
  int64_t size_bytes = 0;  // the client's word; the stored size is the object's own
  std::string title;
};

using RewriteURL = std::function<std::string(const std::string&)>;

// The files of lesson sessions' folders as the lesson handler uses them. lessonmedia::Service
// implements it.
class LessonMedia {
 public:
  virtual ~LessonMedia() = default;

  // Returns when the object exists. A missing object (or bucket) throws Error("object not
  // found"); s3::Unavailable when the store cannot be reached, the store's error for any other
  // refusal.
  virtual void ObjectExists(std::string_view bucket, std::string_view object_key) const = 0;
  // A presigned GET address valid 30 minutes, without response parameters, passed through the
  // rewrite; throws the store's error.
  virtual std::string PresignGet(std::string_view bucket, std::string_view object_key) const = 0;

  // An upload slot for a teaching asset of the session (any status): the key
  // "lessons/<session>/assets/<upload ID><extension>" (objectserve::KeyExtension of the file
  // name) in "videos" and its presigned PUT valid 15 minutes, signed for the content type
  // objectserve::UploadSlotType gives of the media kinds (pictures, videos, sound, PDF and
  // office documents), which the reply carries. Throws repository::NotFound for an unknown session,
  // Error ("unsupported content type" for any other file, "presign: " and the cause) and the
  // store's failures.
  virtual InitResponse InitUpload(int64_t session_id, const InitRequest& in) const = 0;
  // Adds the uploaded object to the session's list and returns the entry. The session must be
  // running; the key must be exactly one InitUpload could have issued for this session (the
  // folder, the upload ID, an extension objectserve::KeyExtension may give), else Error("invalid
  // object_key for session"); the object must be in the store (Error("object not found")), and
  // its stored size is the entry's. Completing an upload ID again returns the stored entry and
  // adds none. Throws repository::NotFound, Error("session is not running"),
  // s3::Unavailable when the store cannot be reached, the presign's and the store's failures.
  virtual repository::TeachingAsset CompleteUpload(int64_t session_id,
                                                   const CompleteRequest& in) const = 0;
  // Keeps a finished teacher screen recording as a teaching asset of the session: only a
  // "completed" recording with an object key, played through a presigned GET address (as
  // PresignGet). The title is `title` trimmed, else LocalClockTitle(`default_prefix`, now).
  // Every failure (the download address, the append) is logged and gives none.
  virtual std::optional<repository::TeachingAsset> SaveRecordingAsAsset(
      int64_t session_id, const repository::SessionRecording& rec, std::string_view title,
      std::string_view default_prefix) const = 0;
};

class Service : public LessonMedia {
 public:
  // An empty `rewrite` is the identity.
  Service(const s3::Client& client, repository::Store& store, RewriteURL rewrite);

  void ObjectExists(std::string_view bucket, std::string_view object_key) const override;
  std::string PresignGet(std::string_view bucket, std::string_view object_key) const override;
  InitResponse InitUpload(int64_t session_id, const InitRequest& in) const override;
  repository::TeachingAsset CompleteUpload(int64_t session_id,
                                           const CompleteRequest& in) const override;
  std::optional<repository::TeachingAsset> SaveRecordingAsAsset(
      int64_t session_id, const repository::SessionRecording& rec, std::string_view title,
      std::string_view default_prefix) const override;

 private:
  const s3::Client& client_;
  repository::Store& store_;
  RewriteURL rewrite_;
};

}  // namespace orvella::lessonmedia
