// The media of teachers' science coursewares: upload slots for a courseware's pictures and videos
// in the bucket "videos" under "science/coursewares/<courseware>/", time-limited play addresses
// of such objects, and a courseware's content with a play address put into each media block.
// One Service is built by the composition root and shared; it keeps nothing between calls.
//
// Only keys below "science/coursewares/" are ever signed, and none with an empty, "." or ".."
// segment, a backslash or a control character. A key need not belong to one of the caller's
// coursewares: copies and imports name the objects of the courseware or resource they came from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::sciencemedia {

inline constexpr char kBucket[] = "videos";
inline constexpr char kKeyPrefix[] = "science/coursewares/";
inline constexpr std::chrono::seconds kUploadLifetime{900};
inline constexpr std::chrono::seconds kPlayLifetime{7200};

// A refusal of the media service shown to the caller as its text: "invalid object key", or
// "presign: " and the cause.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InitResponse {
  std::string upload_id;
  std::string bucket;
  std::string object_key;
  std::string upload_url;
  std::chrono::system_clock::time_point expires_at;
  std::string content_type;  // the Content-Type the PUT must carry (signed)
};

struct PlayURLResponse {
  std::string object_key;
  std::string play_url;
  std::chrono::system_clock::time_point expires_at;
};

// The extension an uploaded object's key takes: the file name's own from its last "." when no
// "/" or "\" follows and it is 1 to 10 ASCII letters or digits (case kept); otherwise by the
// content type: ".jpg" for "image/…", ".mp4" for "video/…" (any case), else ".bin".
std::string UploadExtension(const std::string& file_name, const std::string& content_type);

// Whether a key may be signed: below kKeyPrefix, no empty, "." or ".." segment, no backslash,
// no control character.
bool KeyAllowed(const std::string& key);

// The science media as the science handler uses it; Service implements it.
class Media {
 public:
  virtual ~Media() = default;
  // An upload slot for the user's courseware: a new upload ID, the key
  // "science/coursewares/<id>/<upload id><extension>" and a presigned PUT valid 15 minutes.
  // Throws s3::Unavailable without an object store, repository::MyCoursewareNotFound, Refused
  // ("presign: …").
  virtual InitResponse InitUpload(int64_t user_id, int64_t courseware_id,
                                  const std::string& content_type,
                                  const std::string& file_name) const = 0;
  // A presigned GET of the trimmed key, valid 2 hours. Throws s3::Unavailable without an object
  // store, Refused ("invalid object key", or the signing failure).
  virtual PlayURLResponse PlayURL(const std::string& object_key) const = 0;
  // The content with "url" set on every media block whose key signs; the stored text itself when
  // there is no object store, the content is not an array of objects, or no block got an address.
  virtual std::string EnrichContentJSON(const std::string& content_json) const = 0;
};

using URLRewriter = std::function<std::string(const std::string&)>;

class Service : public Media {
 public:
  // No rewriter hands URLs out as signed.
  Service(const s3::Client& client, repository::Store& store, URLRewriter rewrite = {});

  InitResponse InitUpload(int64_t user_id, int64_t courseware_id, const std::string& content_type,
                          const std::string& file_name) const override;
  PlayURLResponse PlayURL(const std::string& object_key) const override;
  std::string EnrichContentJSON(const std::string& content_json) const override;

 private:
  const s3::Client& client_;
  repository::Store& store_;
  URLRewriter rewrite_;
};

}  // namespace orvella::sciencemedia
