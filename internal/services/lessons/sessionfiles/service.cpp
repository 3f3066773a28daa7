/*
 * Issues presigned upload slots for a session's teaching assets, verifies finished uploads, and
 * appends them and kept recordings to the session's list. InitUpload stores nothing, so
 * CompleteUpload rebuilds the expected key from the session and upload ID, asks the object store
 * for the object's size and only then writes the entry. PresignGet supplies the play address for
 * uploads and recordings alike. Requests share the service, which keeps no state between calls.
 */
#include "internal/services/lessons/sessionfiles/service.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "internal/repository/media/recording.h"
#include "internal/repository/sessions/session.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"

namespace orvella::lessonmedia {

namespace {

std::string BucketOrDefault(std::string_view bucket) {
  return bucket.empty() ? std::string(kLessonBucket) : std::string(bucket);
}

// Object-store calls of a request end within this time.
constexpr std::chrono::seconds kStatTimeout{10};

bool IsLowerHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

// The 36-character lower-case form of a version-4 UUID, as the upload slot draws it.
bool IsUploadID(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (id[i] != '-') return false;
    } else if (!IsLowerHex(id[i])) {
      return false;
    }
  }
  // Position 14 holds the version digit and position 19 the variant, whose top bits 10 leave only
  // 8, 9, a or b: "xxxxxxxx-xxxx-4xxx-9xxx-xxxxxxxxxxxx" fits, while a 1 at position 14 fails.
  return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

std::string Rewrite(const RewriteURL& rewrite, const std::string& url) {
  return rewrite ? rewrite(url) : url;
}

}  // namespace

std::string DetectAssetType(std::string_view content_type, std::string_view file_name) {
  const std::string ct = text::ToLower(content_type);
  const std::string name = text::ToLower(file_name);
  // PDF is tested before the prefixes, so "image/png" with the name "scan.pdf" gives "pdf". The
  // size test guards the subtraction: for a name of 2 characters, size() - 4 would wrap round and
  // compare would throw std::out_of_range.
  if (ct.find("pdf") != std::string::npos ||
      (name.size() >= 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)) {
    return "pdf";
  }
  // rfind with position 0 can match only at the start, so this is a prefix test. The name is not
  // consulted: "photo.jpg" without a content type ends as "file".
  if (ct.rfind("image/", 0) == 0) return "image";
  if (ct.rfind("video/", 0) == 0) return "video";
  return "file";
}

// The slash after the number keeps one session's folder from being a prefix of another's:
// "lessons/4/" does not begin "lessons/42/assets/". CompleteUpload relies on this.
std::string AssetFolder(int64_t session_id) {
  return "lessons/" + std::to_string(session_id) + "/assets/";
}

Service::Service(const s3::Client& client, repository::Store& store, RewriteURL rewrite)
    : client_(client), store_(store), rewrite_(std::move(rewrite)) {}

void Service::ObjectExists(std::string_view bucket, std::string_view object_key) const {
  try {
    client_.StatObject(BucketOrDefault(bucket), std::string(object_key), s3::After(kStatTimeout));
  } catch (const std::exception& e) {
    if (s3::IsNotFound(e)) throw Error("object not found");
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    // A bare throw keeps the original exception's type, which throwing e would slice to
    // std::exception.
    throw;
  }
}

std::string Service::PresignGet(std::string_view bucket, std::string_view object_key) const {
  std::string url =
      client_.PresignGet(BucketOrDefault(bucket), std::string(object_key),
                         std::chrono::duration_cast<std::chrono::seconds>(kDownloadLifetime),
                         objectserve::PlayLinkQuery(object_key));
  return Rewrite(rewrite_, url);
}

InitResponse Service::InitUpload(int64_t session_id, const InitRequest& in) const {
  repository::GetSession(store_, session_id);  // NotFound passes; any status gets a slot
  InitResponse out;
  out.upload_id = crypto::Uuid4();
  out.bucket = kLessonBucket;
  out.object_key =
      AssetFolder(session_id) + out.upload_id + objectserve::KeyExtension(in.file_name);
  // Stands outside the try, so a refused type reaches the caller with its own text, not behind
  // "presign: ".
  out.content_type = objectserve::UploadSlotTypeOrRefuse<Error>(in.content_type, out.object_key,
                                                                objectserve::kAnyMedia);
  try {
    out.upload_url = Rewrite(
        rewrite_,
        client_.PresignPut(out.bucket, out.object_key,
                           std::chrono::duration_cast<std::chrono::seconds>(kUploadLifetime),
                           out.content_type));
  } catch (const std::exception& e) {
    throw Error(std::string("presign: ") + e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kUploadLifetime;
  return out;
}

repository::TeachingAsset Service::CompleteUpload(int64_t session_id,
                                                  const CompleteRequest& in) const {
  const repository::Session s = repository::GetSession(store_, session_id);
  if (s.status != repository::kSessionRunning) throw Error("session is not running");

  // Only a key the slot could have issued: the folder, this upload ID, a plain extension.
  const std::string prefix = AssetFolder(session_id) + in.upload_id;
  // For session 42 the prefix is 18 characters of folder plus 36 of upload ID, so a key ending in
  // ".pdf" leaves ".pdf" from position 54 on for IsKeyExtension. The strict size test refuses a
  // key that stops after the ID.
  if (!IsUploadID(in.upload_id) || in.object_key.size() <= prefix.size() ||
      in.object_key.compare(0, prefix.size(), prefix) != 0 ||
      !objectserve::IsKeyExtension(std::string_view(in.object_key).substr(prefix.size()))) {
    throw Error("invalid object_key for session");
  }

  s3::ObjectInfo info;
  try {
    // Nothing has recorded the upload so far, so this call both proves that the object arrived and
    // supplies the size stored below.
    info = client_.StatObject(kLessonBucket, in.object_key, s3::After(kStatTimeout));
  } catch (const std::exception& e) {
    if (s3::IsNotFound(e)) throw Error("object not found");
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw;
  }

  repository::TeachingAsset a;
  a.id = in.upload_id;
  a.asset_type = DetectAssetType(in.content_type, in.file_name);
  a.title = text::TrimSpace(in.title);
  if (a.title.empty()) a.title = in.file_name;
  a.file_name = in.file_name;
  a.object_key = in.object_key;
  a.bucket = kLessonBucket;
  // Signed before the append, so a failure here throws with nothing stored.
  a.play_url = PresignGet(kLessonBucket, in.object_key);
  a.size_bytes = info.size;
  a.uploaded_at = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return repository::AppendSessionTeachingAsset(store_, session_id, a);
}

std::string LocalClockTitle(std::string_view prefix, std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // localtime_r fills the caller's own struct, whereas localtime shares one static result between
  // threads.
  std::tm local{};
  localtime_r(&t, &local);
  // "14:05" and its terminating NUL take 6 of the 8 bytes.
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
  return std::string(prefix) + clock;
}

std::optional<repository::TeachingAsset> Service::SaveRecordingAsAsset(
    int64_t session_id, const repository::SessionRecording& rec, std::string_view title,
    std::string_view default_prefix) const {
  // A recording that is unfinished or has no object is no failure, so it gives none without a log
  // line.
  if (rec.status != "completed" || rec.object_key.empty()) return std::nullopt;
  std::string play_url;
  try {
    play_url = PresignGet(rec.bucket, rec.object_key);
  } catch (const std::exception& e) {
    log::Warn(
        "recording asset: presign failed",
        {{"session_id", session_id}, {"recording_id", rec.id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
  // One reading of the clock serves both the default title and uploaded_at, so the two agree.
  const auto now = std::chrono::system_clock::now();
  repository::TeachingAsset a;
  a.id = crypto::Uuid4();
  a.asset_type = "video";
  a.title = text::TrimSpace(title);
  if (a.title.empty()) a.title = LocalClockTitle(default_prefix, now);
  a.file_name = "teacher_screen_" + std::to_string(rec.id) + ".mp4";
  // The entry points at the recording's own object; nothing is copied into the assets folder, so
  // removing that object would break the entry too.
  a.object_key = rec.object_key;
  a.bucket = rec.bucket;
  a.play_url = std::move(play_url);
  a.size_bytes = rec.size_bytes;
  a.uploaded_at = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  try {
    return repository::AppendSessionTeachingAsset(store_, session_id, a);
  } catch (const std::exception& e) {
    log::Warn(
        "recording asset: append failed",
        {{"session_id", session_id}, {"recording_id", rec.id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
}

}  // namespace orvella::lessonmedia
