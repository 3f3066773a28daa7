/*
 * Takes recordings and submission files pushed by child nodes and streams them into the object
 * store. Each push verifies the caller, reads the metadata, finds the synced session, stores the
 * body and only then writes the database row. Both kinds share StoreBody, which accepts an upload
 * only when the stored size equals the declared one. A session must therefore be synced before its
 * files, and a refused upload leaves no new row.
 */
#include "internal/features/upper/uploads/handler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/synced_recordings.h"
#include "internal/repository/upper/synced_sessions.h"
#include "internal/services/sync/downlink/synckit.h"
#include "internal/services/sync/downlink/wire_read.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/syncproto/syncproto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"
#include "platform/web/errors.h"

namespace orvella::features::upper::uploads {
namespace {

using nlohmann::json;

// The amount asked of the request body per read, which keeps the upload from being held in memory
// as a whole.
constexpr size_t kPiece = 256 * 1024;
// The store's time for a whole upload of the largest size.
constexpr std::chrono::hours kStoreDeadline{2};

// The metadata header as a record; 400 "invalid metadata" when it is not one.
json Metadata(const std::string& text) {
  json meta = synckit::ParseWireJSON(text);
  if (meta.is_discarded() || !meta.is_object()) throw web::HttpError(400, "invalid metadata");
  return meta;
}

// The child's synced session the upload belongs to.
repository::SyncedSession SessionOf(repository::Store& store, web::Context& c,
                                    const repository::RegisteredSchool& child,
                                    int64_t external_session_id) {
  // Stays in force after the return, until the caller sets the text of its next step.
  c.SetFailText("lookup session failed");
  try {
    return repository::GetSyncedSessionByExternal(store, child.id, child.school_code,
                                                  external_session_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "session not synced yet");
  }
}

// Best effort: it runs after the file and its row are saved, so a failure is logged and the upload
// is still accepted.
void Touch(repository::Store& store, int64_t child_id) {
  try {
    repository::TouchRegisteredSchoolSync(store, child_id);
  } catch (const std::exception& e) {
    log::Warn("touch child sync failed",
              {{"school_id", child_id}, {"error", std::string(e.what())}});
  }
}

}  // namespace

// Exact content types win over the role, and "video" is looked for before "image".
// "application/octet-stream" with role "exam_video" gives ".mp4"; "video/webm" with role "clip"
// gives ".bin".
std::string ExtFromSubmissionFile(const std::string& content_type, const std::string& file_role) {
  if (content_type == "image/png") return ".png";
  if (content_type == "video/mp4") return ".mp4";
  if (content_type == "image/jpeg") return ".jpg";
  if (file_role.find("video") != std::string::npos) return ".mp4";
  if (file_role.find("image") != std::string::npos) return ".jpg";
  return ".bin";
}

// The role becomes part of an object key, so slashes, dots and blanks are refused: "seat_1"
// passes, "../x" does not. 64 characters pass, 65 do not.
bool UsableRole(const std::string& role) {
  if (role.empty() || role.size() > 64) return false;
  for (char ch : role) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// Returns only when the body has ended and the stored object has exactly the declared size;
// otherwise it throws. The size must be positive, which both callers check, and the request must
// carry a body stream.
void Handler::StoreBody(web::Context& c, const std::string& key, int64_t size,
                        const char* store_failure) const {
  web::BodyStream& body = *c.req().body_stream;
  // A stated length other than the declared size is refused before any byte is read.
  if (const auto stated = body.Length(); stated && *stated != static_cast<uint64_t>(size)) {
    throw web::HttpError(400, "upload size mismatch");
  }
  std::string piece;
  size_t at = 0;
  int64_t left = size;
  // Hands the body to the store in chunks of the store's choosing. piece, at and left live outside
  // the lambda because they carry over between calls, and what remains in piece is examined after
  // the put.
  auto source = [&](char* buf, size_t max) -> size_t {
    if (left <= 0) return 0;
    if (at == piece.size()) {
      piece.clear();
      at = 0;
      if (!body.Read(piece, kPiece)) return 0;  // short of the declared size: the put fails
    }
    // Never passes the declared size. With 100000 bytes left, a piece of 262144 and a max of
    // 65536, the calls return 65536, 34464 and then 0; the unread rest of the piece marks the body
    // as too long below.
    const size_t n = std::min({max, piece.size() - at, static_cast<size_t>(left)});
    std::memcpy(buf, piece.data() + at, n);
    at += n;
    left -= static_cast<int64_t>(n);
    return n;
  };
  s3::PutOptions options;
  // The type of the key's extension, never the one the child names.
  options.content_type = objectserve::ServedTypeOfKey(key).content_type;
  try {
    minio.PutObjectFrom(kSyncBucket, key, size, source, options, s3::After(kStoreDeadline));
  } catch (const std::exception& e) {
    // The cause goes to the log; the child gets just the caller's text.
    log::Warn("store upload failed", {{"key", key}, {"error", std::string(e.what())}});
    throw web::HttpError(500, store_failure);
  }
  // Bytes past the declared size make the upload another file than the one declared.
  bool longer = at < piece.size();
  // The last piece may end exactly at the declared size with the body not yet known to be done.
  // Reading one more byte settles it, and a read error counts as too long.
  if (!longer && !body.Done()) {
    std::string more;
    try {
      longer = body.Read(more, 1);
    } catch (const web::BodyReadError&) {
      longer = true;
    }
  }
  // -1 can never equal the positive declared size, so a failed stat leads to removal and refusal
  // too.
  int64_t stored = -1;
  try {
    stored = minio.StatObject(kSyncBucket, key, s3::After(std::chrono::seconds(30))).size;
  } catch (const std::exception& e) {
    log::Warn("stat upload failed", {{"key", key}, {"error", std::string(e.what())}});
  }
  if (longer || stored != size) {
    try {
      minio.RemoveObject(kSyncBucket, key, s3::After(std::chrono::seconds(30)));
    } catch (const std::exception& e) {
      // The object is overwritten by the child's next attempt anyway.
      log::Warn("remove mismatched upload failed",
                {{"key", key}, {"error", std::string(e.what())}});
    }
    throw web::HttpError(400, "upload size mismatch");
  }
}

// The object is stored before its row, so no row is written for a failed upload. If saving the row
// fails, the object stays, and a retry with the same metadata writes to the same key.
void Handler::PushRecording(web::Context& c) const {
  const synckit::SyncMeta caller = synckit::VerifySchoolSyncMeta(store, c);
  const json meta = Metadata(caller.metadata);
  syncproto::RecordingPushMetadata m;
  try {
    m = syncproto::RecordingPushMetadataFromJSON(meta);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid metadata");
  }
  const int64_t external_session = m.external_session_id;
  repository::SyncedSessionRecording rec;
  rec.external_recording_id = m.external_recording_id;
  rec.seat_no = m.seat_no;
  rec.role = m.role;
  rec.size_bytes = m.size_bytes;
  rec.started_at = m.started_at;
  rec.ended_at = m.ended_at;
  if (external_session <= 0 || rec.external_recording_id <= 0 || rec.size_bytes <= 0 ||
      !UsableRole(rec.role)) {
    throw web::HttpError(400, "invalid recording metadata");
  }
  // Refused on the declared size, before the session lookup and before the body is read.
  if (rec.size_bytes > max_bytes) throw web::HttpError(400, "recording too large");
  const repository::SyncedSession session = SessionOf(store, c, caller.school, external_session);
  // School code "S01", session 12, recording 5 and role "front" give
  // "S01/sessions/12/recordings/5_front.mp4". The school code comes from the verified caller,
  // which keeps each child under its own prefix.
  const std::string key = caller.school.school_code + "/sessions/" +
                          std::to_string(external_session) + "/recordings/" +
                          std::to_string(rec.external_recording_id) + "_" + rec.role + ".mp4";
  StoreBody(c, key, rec.size_bytes, "store recording failed");
  rec.synced_session_id = session.id;
  rec.bucket = kSyncBucket;
  rec.object_key = key;
  c.SetFailText("save metadata failed");
  repository::UpsertSyncedSessionRecording(store, rec);
  Touch(store, caller.school.id);
  c.JSON(200, web::ojson{{"message", "accepted"}, {"object_key", key}});
}

// Unlike a recording, a submission file needs a row already listed by its session's push; this
// call fills in where the file is stored.
void Handler::PushSubmissionFile(web::Context& c) const {
  const synckit::SyncMeta caller = synckit::VerifySchoolSyncMeta(store, c);
  const json meta = Metadata(caller.metadata);
  syncproto::SubmissionFilePushMetadata m;
  try {
    m = syncproto::SubmissionFilePushMetadataFromJSON(meta);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid metadata");
  }
  const int64_t external_session = m.external_session_id;
  const int64_t external_submission = m.external_submission_id;
  const int64_t external_file = m.external_file_id;
  const int64_t size = m.size_bytes;
  const std::string& role = m.file_role;
  std::string content_type = m.content_type;
  if (external_session <= 0 || external_submission <= 0 || external_file <= 0 || size <= 0 ||
      !UsableRole(role)) {
    throw web::HttpError(400, "invalid submission file metadata");
  }
  if (size > max_bytes) throw web::HttpError(400, "file too large");
  const repository::SyncedSession session = SessionOf(store, c, caller.school, external_session);
  // A file its session's push never listed has no row to land in: nothing is stored.
  if (!repository::SyncedSubmissionFileListed(store, session.id, external_submission, role,
                                              external_file)) {
    throw web::HttpError(400, "session not synced yet");
  }
  // The content type serves only to pick the key's extension; the type stored with the object is
  // derived from that extension in StoreBody. This default matches no known type, so the role
  // decides.
  if (content_type.empty()) content_type = "application/octet-stream";
  // Submission 34, file 9 and role "photo" sent as image/png give a key ending in
  // "/submissions/34/photo_9.png". The file id keeps two files of one role apart.
  const std::string key = caller.school.school_code + "/sessions/" +
                          std::to_string(external_session) + "/submissions/" +
                          std::to_string(external_submission) + "/" + role + "_" +
                          std::to_string(external_file) + ExtFromSubmissionFile(content_type, role);
  StoreBody(c, key, size, "store file failed");
  c.SetFailText("save metadata failed");
  // Runs after StoreBody has confirmed the size, so the row never points to an upload that was
  // refused.
  repository::UpdateSyncedSubmissionFileStorage(store, session.id, external_submission, role,
                                                external_file, kSyncBucket, key);
  Touch(store, caller.school.id);
  c.JSON(200, web::ojson{{"message", "accepted"}, {"object_key", key}});
}

}  // namespace orvella::features::upper::uploads
