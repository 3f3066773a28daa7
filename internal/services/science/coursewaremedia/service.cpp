/*
 * Hands out presigned object-store URLs for courseware media and writes play URLs into content
 * JSON. InitUpload checks ownership, builds the key and signs a PUT; PlayURL checks a key and
 * signs a GET; EnrichContentJSON calls PlayURL for its media blocks. A signed URL passes through
 * the rewriter last. The Service holds references to the client and the store, so both must
 * outlive it.
 */
#include "internal/services/science/coursewaremedia/service.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "internal/repository/curriculum/science_courseware.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/s3/s3.h"

namespace orvella::sciencemedia {

std::string UploadExtension(const std::string& file_name, const std::string& content_type) {
  const std::string type = text::ToLower(content_type);
  std::string_view by_type = ".bin";
  if (type.starts_with("image/")) {
    by_type = ".jpg";
  } else if (type.starts_with("video/")) {
    by_type = ".mp4";
  }
  return objectkey::Extension(file_name, by_type);
}

bool KeyAllowed(const std::string& key) { return objectkey::Under(key, kKeyPrefix); }

Service::Service(const s3::Client& client, repository::Store& store, URLRewriter rewrite)
    : client_(client), store_(store), rewrite_(std::move(rewrite)) {
  // Calling an empty std::function throws, so a missing rewriter becomes the identity and the
  // signing code needs no check.
  if (!rewrite_) rewrite_ = [](const std::string& url) { return url; };
}

InitResponse Service::InitUpload(int64_t user_id, int64_t courseware_id,
                                 const std::string& content_type,
                                 const std::string& file_name) const {
  // Called for its exception: another user's courseware throws here, before a key is built or
  // signed.
  repository::GetMyCourseware(store_, courseware_id, user_id);
  InitResponse out;
  out.upload_id = crypto::Uuid4();
  out.bucket = kBucket;
  out.object_key = std::string(kKeyPrefix) + std::to_string(courseware_id) + "/" + out.upload_id +
                   UploadExtension(file_name, content_type);
  // Pictures and videos only.
  out.content_type = objectserve::UploadSlotTypeOrRefuse<Refused>(
      content_type, out.object_key, objectserve::kImage | objectserve::kVideo);
  // The type settled above is part of what gets signed, so it has to be final before this call.
  try {
    out.upload_url =
        rewrite_(client_.PresignPut(kBucket, out.object_key, kUploadLifetime, out.content_type));
  } catch (const std::exception& e) {
    throw Refused(std::string("presign: ") + e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kUploadLifetime;
  return out;
}

PlayURLResponse Service::PlayURL(const std::string& object_key) const {
  PlayURLResponse out;
  // The trimmed key is the one checked, signed and returned, so the three can't differ.
  out.object_key = text::TrimSpace(object_key);
  if (!KeyAllowed(out.object_key)) throw Refused("invalid object key");
  try {
    out.play_url = rewrite_(client_.PresignGet(kBucket, out.object_key, kPlayLifetime,
                                               objectserve::PlayLinkQuery(out.object_key)));
  } catch (const std::exception& e) {
    throw Refused(e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kPlayLifetime;
  return out;
}

std::string Service::EnrichContentJSON(const std::string& content_json) const {
  if (content_json.empty()) return content_json;
  nlohmann::json blocks;
  try {
    blocks = nlohmann::json::parse(content_json);
  } catch (const nlohmann::json::exception&) {
    return content_json;
  }
  if (!blocks.is_array()) return content_json;
  // One non-object, as in [{…},3], returns the whole text as stored before any block is signed.
  for (const auto& b : blocks) {
    if (!b.is_object()) return content_json;
  }
  bool signed_any = false;
  for (auto& b : blocks) {
    const auto type = b.find("type");
    const auto key = b.find("object_key");
    // The end() tests come before each dereference, since the iterator of an absent field must not
    // be read.
    if (type == b.end() || *type != "media" || key == b.end() || !key->is_string()) continue;
    const std::string k = key->get<std::string>();
    if (text::TrimSpace(k).empty()) continue;
    try {
      // The right side is evaluated first, so a refused key leaves no null "url" in the block.
      b["url"] = PlayURL(k).play_url;
      signed_any = true;
    } catch (const Refused&) {
      // The block stays as stored.
    }
  }
  // dump() sorts object keys and drops whitespace, so the text is rebuilt only when an address was
  // added.
  return signed_any ? blocks.dump() : content_json;
}

}  // namespace orvella::sciencemedia
