// Uploads of question pictures: a presigned PUT into the bank's or the pool item's folder, then
// the check of the stored object and its description as an Asset.
#include <exception>

#include "internal/services/questionbanks/bankmedia/service.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/s3/s3.h"

namespace orvella::questionbankmedia {
namespace {

// Limits how long StoredUpload waits for the store to describe one object.
constexpr std::chrono::seconds kStatTimeout{10};

// Accepts 1 to 10 ASCII letters or digits, given without the dot. The ranges are spelled out so
// that the result does not depend on the locale and the bytes of non-ASCII characters are refused:
// "jpeg" passes, "p-g" does not. What passes becomes the end of an object key.
bool ExtensionAllowed(std::string_view ext) {
  if (ext.empty() || ext.size() > 10) return false;
  for (char c : ext) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

ojson ToJSON(const InitResponse& r) {
  return ojson{{"upload_id", r.upload_id},
               {"bucket", r.bucket},
               {"object_key", r.object_key},
               {"upload_url", r.upload_url},
               {"expires_at", text::FormatRFC3339Nano(r.expires_at)},
               {"content_type", r.content_type}};
}

// The whole type is compared, with only its case ignored, so "IMAGE/JPG" gives ".jpg" but
// "image/png; charset=x" gives ".bin". IsPictureType reads ".bin" as "not a picture", so a type
// added here is also accepted for upload.
std::string GuessExt(std::string_view content_type) {
  const std::string ct = text::ToLower(content_type);
  if (ct == "image/gif") return ".gif";
  if (ct == "image/jpg" || ct == "image/jpeg") return ".jpg";
  if (ct == "image/png") return ".png";
  if (ct == "image/webp") return ".webp";
  return ".bin";
}

bool IsPictureType(std::string_view content_type) { return GuessExt(content_type) != ".bin"; }

// UploadError is passed as the refusal type, the one the upload routes answer with 400.
std::string SignedPictureType(std::string_view content_type, std::string_view object_key) {
  return objectserve::UploadSlotTypeOrRefuse<UploadError>(content_type, object_key,
                                                          objectserve::kImage);
}

// The file name decides first and the content type only when the name has no usable extension.
// Case is kept: "photo.PNG" gives ".PNG", and "a.tar.jpeg" gives ".jpeg" even when the type is
// image/png.
std::string UploadExtension(std::string_view file_name, std::string_view content_type) {
  // The folder part goes first, for either kind of slash; otherwise the dot in "dir.v2/photo"
  // would be taken for the start of an extension.
  const size_t slash = file_name.find_last_of("/\\");
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // For a name ending in a dot, such as "photo.", the part after it is empty, which
  // ExtensionAllowed refuses, so the type decides.
  if (dot != std::string_view::npos && ExtensionAllowed(base.substr(dot + 1))) {
    return std::string(base.substr(dot));
  }
  return GuessExt(content_type);
}

// The flag picks the folder: false for a bank, true for a pool item. Both kinds of owner share
// Init and Complete, so a check changed there holds for both.
InitResponse Service::InitUpload(int64_t bank_id, const std::string& content_type,
                                 const std::string& file_name) const {
  return Init(false, bank_id, content_type, file_name);
}

InitResponse Service::InitPoolUpload(int64_t pool_item_id, const std::string& content_type,
                                     const std::string& file_name) const {
  return Init(true, pool_item_id, content_type, file_name);
}

Asset Service::CompleteUpload(int64_t bank_id, const std::string& object_key,
                              const std::string& content_type, const std::string& file_name,
                              int64_t size_bytes) const {
  return Complete(false, bank_id, object_key, content_type, file_name, size_bytes);
}

Asset Service::CompletePoolUpload(int64_t pool_item_id, const std::string& object_key,
                                  const std::string& content_type, const std::string& file_name,
                                  int64_t size_bytes) const {
  return Complete(true, pool_item_id, object_key, content_type, file_name, size_bytes);
}

// Checks the type, builds the key, then signs the PUT. Nothing about the slot is stored by this
// method; the client brings the object key back on completion, where it is checked against the
// owner again.
InitResponse Service::Init(bool pool, int64_t owner_id, const std::string& content_type,
                           const std::string& file_name) const {
  // Only pictures, and the store takes the object only with the announced type.
  if (!IsPictureType(content_type)) throw UploadError("unsupported content type");
  const std::string ext = UploadExtension(file_name, content_type);
  InitResponse out;
  // A new id for each call keeps two uploads of the same file name by one owner from sharing a
  // key.
  out.upload_id = crypto::Uuid4();
  out.bucket = kMediaBucket;
  out.object_key = pool ? BuildPoolObjectKey(owner_id, out.upload_id, ext)
                        : BuildObjectKey(owner_id, out.upload_id, ext);
  // Has to come after the key, which it takes, and before the presigning, which signs this type
  // into the link. The reply carries the same value, so the client knows what to send.
  out.content_type = SignedPictureType(content_type, out.object_key);
  // Covers the rewrite as well as the signing: a failure of either leaves as an UploadError.
  try {
    out.upload_url = rewrite_(
        client_.PresignPut(kMediaBucket, out.object_key, kUploadURLLifetime, out.content_type));
  } catch (const std::exception& e) {
    throw UploadError(std::string("presign: ") + e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kUploadURLLifetime;
  return out;
}

Asset Service::Complete(bool pool, int64_t owner_id, const std::string& object_key,
                        const std::string& content_type, const std::string& file_name,
                        int64_t size_bytes) const {
  // The key comes from the client, so it must lie in this owner's folder before the store is asked
  // about it. Bank 7 cannot complete "question-banks/70/a.png".
  try {
    if (pool) {
      ValidatePoolObjectKey(owner_id, object_key);
    } else {
      ValidateObjectKey(owner_id, object_key);
    }
  } catch (const InvalidObjectKey& e) {
    throw UploadError(e.what());
  }
  // What the store holds, never what the client says it sent.
  (void)content_type;
  (void)size_bytes;
  Asset a = StoredUpload(client_, kMediaBucket, object_key, file_name);
  // Resolved last, because ResolveURL works from the bucket and key filled in just before.
  a.url = ResolveURL(a);
  return a;
}

// Asks the store about the object and builds the Asset from its answer. Type and size are the
// store's; the file name is passed through as given, and url is left for the caller to set.
Asset StoredUpload(const s3::Client& client, const std::string& bucket,
                   const std::string& object_key, const std::string& file_name) {
  s3::ObjectInfo info;
  try {
    info = client.StatObject(bucket, object_key, s3::After(kStatTimeout));
  } catch (const std::exception& e) {
    // Decided before the general case, so that a store that cannot be reached is not reported as a
    // missing object.
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw UploadError(std::string("object not found: ") + e.what());
  }
  Asset a;
  a.bucket = bucket;
  a.object_key = object_key;
  a.content_type = info.content_type;
  a.size_bytes = info.size;
  a.file_name = file_name;
  return a;
}

}  // namespace orvella::questionbankmedia
