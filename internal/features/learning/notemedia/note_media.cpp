// Images that teachers attach to learning notes, in the bucket "videos" under "learning/notes/":
// upload slots signed for their image type, and read links for keys under that folder only.
#include <chrono>
#include <string>

#include "internal/features/learning/notemedia/handler.h"
#include "internal/middleware/caller.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::learning::notemedia {
namespace {

constexpr char kNoteBucket[] = "videos";
constexpr char kNotePrefix[] = "learning/notes/";
constexpr std::chrono::minutes kNoteUploadLifetime{15};
constexpr std::chrono::hours kNotePlayLifetime{2};
constexpr char kImagesOnly[] = "only image uploads allowed";

// The extension the content type lends a name without a plain one of its own.
std::string NoteExtensionByType(const std::string& content_type) {
  const std::string type = text::ToLower(content_type);
  if (type.find("png") != std::string::npos) return ".png";
  if (type.find("webp") != std::string::npos) return ".webp";
  if (type.find("gif") != std::string::npos) return ".gif";
  return ".jpg";
}

std::string Rewritten(const std::function<std::string(const std::string&)>& rewrite,
                      const std::string& url) {
  return rewrite ? rewrite(url) : url;
}

}  // namespace

void Handler::InitLearningNoteMediaUpload(web::Context& c) const {
  const int64_t user_id = middleware::StaffCaller(c).user_id;
  std::string content_type;
  std::string file_name;
  web::Binder b(c);
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  const std::string declared = text::TrimSpace(content_type);
  if (!declared.empty() && !text::ToLower(declared).starts_with("image/")) {
    throw web::HttpError(400, kImagesOnly);
  }
  // Only a plain extension of the name (1 to 10 letters or digits) enters the key.
  const std::string ext = objectkey::Extension(file_name, NoteExtensionByType(content_type));
  const std::string key =
      std::string(kNotePrefix) + std::to_string(user_id) + "/" + crypto::Uuid4() + ext;
  // The picture type signed into the slot and told to the client (a name without a plain
  // extension of its own and no type declared is a JPEG picture).
  const std::optional<std::string> type =
      objectserve::UploadSlotType(content_type, key, objectserve::kImage);
  if (!type) throw web::HttpError(400, kImagesOnly);
  std::string url;
  c.SetFailText("presign failed");
  url = Rewritten(rewrite_url, minio.PresignPut(kNoteBucket, key, kNoteUploadLifetime, *type));
  const auto expires = std::chrono::system_clock::now() + kNoteUploadLifetime;
  c.JSON(200, web::ojson{{"upload_id", crypto::Uuid4()},
                         {"bucket", kNoteBucket},
                         {"object_key", key},
                         {"upload_url", url},
                         {"expires_at", text::FormatRFC3339(expires)},
                         {"content_type", *type}});
}

void Handler::LearningNoteMediaPlayURL(web::Context& c) const {
  const std::string key = text::TrimSpace(c.Query("object_key"));
  if (!objectkey::Under(key, kNotePrefix)) throw web::HttpError(400, "invalid object key");
  c.SetFailText("presign failed");
  const std::string url =
      Rewritten(rewrite_url, minio.PresignGet(kNoteBucket, key, kNotePlayLifetime,
                                              objectserve::PlayLinkQuery(key)));
  const auto expires = std::chrono::system_clock::now() + kNotePlayLifetime;
  c.JSON(200, web::ojson{{"object_key", key},
                         {"play_url", url},
                         {"expires_at", text::FormatRFC3339(expires)}});
}

}  // namespace orvella::features::learning::notemedia
