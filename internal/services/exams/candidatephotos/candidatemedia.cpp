/*
 * Builds the keys of candidate photos, signs the addresses that read or write them, and looks up
 * what was uploaded. An upload takes two calls: InitUpload picks a key and signs a PUT, and after
 * the client has sent the picture CompleteUpload checks the key and reads the stored object.
 * Nothing is remembered between the two, so the caller brings the key back and it is checked
 * against the task again.
 */
#include "internal/services/exams/candidatephotos/candidatemedia.h"

#include <exception>

#include "internal/services/questionbanks/bankmedia/service.h"
#include "pkg/examcandidatemedia/keys.h"
#include "pkg/objectserve/objectserve.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::candidatemedia {
UnavailablePhotos::UnavailablePhotos() {
  log::Info("feature off", {{"feature", "candidate photos"}});
}

Service::Service(const s3::Client& client, URLRewriter rewrite)
    : client_(client), rewrite_(std::move(rewrite)) {
  // Calling an empty std::function throws, so the identity function lets the methods below call
  // the rewriter without a test.
  if (!rewrite_) rewrite_ = [](const std::string& url) { return url; };
}

std::optional<std::string> Service::ResolveURL(std::string_view object_key) {
  if (object_key.empty()) return std::nullopt;
  try {
    // The rewriter runs inside the try too, so an exception from it also ends as a missing
    // address.
    return rewrite_(client_.PresignGet(examcandidatemedia::kBucket, std::string(object_key),
                                       kURLLifetime, objectserve::PlayLinkQuery(object_key)));
  } catch (const std::exception& e) {
    log::Warn("candidate photo address not signed", {{"error", std::string(e.what())}});
    return std::nullopt;  // a reply without the photo's address
  }
}

InitResponse Service::InitUpload(int64_t exam_task_id, const std::string& content_type,
                                 const std::string& file_name) {
  // Only pictures, and the store takes the object only with the announced type.
  if (!questionbankmedia::IsPictureType(content_type)) {
    throw UploadError("unsupported content type");
  }
  InitResponse out;
  out.upload_id = crypto::Uuid4();
  out.bucket = examcandidatemedia::kBucket;
  // The new UUID in the key keeps two uploads of the same file name apart.
  out.object_key = examcandidatemedia::BuildObjectKey(
      exam_task_id, out.upload_id, questionbankmedia::UploadExtension(file_name, content_type));
  // This must be settled before the PUT is signed, since the signature covers the type.
  out.content_type = questionbankmedia::SignedPictureType(content_type, out.object_key);
  try {
    out.upload_url =
        rewrite_(client_.PresignPut(out.bucket, out.object_key, kURLLifetime, out.content_type));
  } catch (const std::exception& e) {
    throw UploadError(std::string("presign: ") + e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kURLLifetime;
  return out;
}

Asset Service::CompleteUpload(int64_t exam_task_id, const std::string& object_key,
                              const std::string& content_type, const std::string& file_name,
                              int64_t size_bytes) {
  // Checked before the store is asked, so a key of another task's folder is refused without a
  // lookup.
  CheckKey(exam_task_id, object_key);
  // What the store holds, never what the client says it sent.
  (void)content_type;
  (void)size_bytes;
  Asset a =
      questionbankmedia::StoredUpload(client_, examcandidatemedia::kBucket, object_key, file_name);
  // A failed signing leaves the URL empty; the upload itself still counts as complete.
  a.url = ResolveURL(object_key).value_or("");
  return a;
}

void Service::CheckKey(int64_t exam_task_id, std::string_view object_key) {
  try {
    examcandidatemedia::ValidateObjectKey(exam_task_id, object_key);
  } catch (const examcandidatemedia::InvalidObjectKey& e) {
    throw UploadError(e.what());
  }
}

}  // namespace orvella::candidatemedia
