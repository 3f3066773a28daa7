// Teaching assets, the teacher's side: the files of one lesson (slides, pictures, videos, other
// files) uploaded straight to the object store through a presigned slot and then added to the
// session's list, the list itself, and the teacher screen recordings kept as assets.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/media/recording.h"
#include "internal/repository/screens/session_teaching_assets.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

std::string LocalClockTitle(std::string_view prefix, std::chrono::system_clock::time_point now) {
  const int64_t secs =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
      detail::LocalOffset(now);
  const int64_t of_day = ((secs % 86400) + 86400) % 86400;
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(of_day / 3600),
                static_cast<int>(of_day % 3600 / 60));
  return std::string(prefix) + clock;
}

void Handler::ListTeachingAssets(web::Context& c) const {
  // NotFound answers 404; anything else (a list that does not read) "list failed".
  const std::vector<repository::TeachingAsset> assets =
      repository::ListSessionTeachingAssets(store, web::PathInt(c));
  web::ojson items = web::ojson::array();
  for (const auto& a : assets) items.push_back(repository::ToJSON(a));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::InitTeachingAssetUpload(web::Context& c) const {
  std::string content_type, file_name, title;
  web::Binder b(c);
  b.Text("content_type", content_type).Required();
  b.Text("file_name", file_name).Required();
  b.Text("title", title);
  if (!b.Ok()) return b.Fail();
  web::ojson reply;
  try {
    reply = lessonmedia::ToJSON(
        lesson_media.InitUpload(web::PathInt(c), {content_type, file_name, title}));
  } catch (const repository::NotFound&) {
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  c.JSON(200, reply);
}

void Handler::CompleteTeachingAssetUpload(web::Context& c) const {
  lessonmedia::CompleteRequest in;
  web::Binder b(c);
  b.Text("upload_id", in.upload_id).Required();
  b.Text("object_key", in.object_key).Required();
  b.Text("content_type", in.content_type);
  b.Text("file_name", in.file_name).Required();
  b.Int("size_bytes", in.size_bytes);
  b.Text("title", in.title);
  if (!b.Ok()) return b.Fail();
  repository::TeachingAsset asset;
  try {
    asset = lesson_media.CompleteUpload(web::PathInt(c), in);
  } catch (const repository::NotFound&) {
    throw;
  } catch (const s3::Unavailable&) {
    throw;  // 503, not the store's own text
  } catch (const std::exception& e) {
    throw web::HttpError(400, pg::ErrorMessage(e));
  }
  c.JSON(200, repository::ToJSON(asset));
}

std::optional<repository::TeachingAsset> Handler::SaveRecordingAsAsset(
    int64_t session_id, const repository::SessionRecording& rec, std::string_view title,
    std::string_view default_prefix) const {
  if (rec.status != "completed" || rec.object_key.empty()) return std::nullopt;
  std::string play_url;
  try {
    play_url = upload.PresignedGetURL(rec.bucket, rec.object_key);
  } catch (const std::exception& e) {
    log::Warn("recording asset: presign failed",
              {{"session_id", session_id}, {"recording_id", rec.id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
  const auto now = std::chrono::system_clock::now();
  repository::TeachingAsset a;
  a.id = crypto::Uuid4();
  a.asset_type = "video";
  a.title = text::TrimSpace(title);
  if (a.title.empty()) a.title = LocalClockTitle(default_prefix, now);
  a.file_name = "teacher_screen_" + std::to_string(rec.id) + ".mp4";
  a.object_key = rec.object_key;
  a.bucket = rec.bucket;
  a.play_url = std::move(play_url);
  a.size_bytes = rec.size_bytes;
  a.uploaded_at = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  try {
    return repository::AppendSessionTeachingAsset(store, session_id, a);
  } catch (const std::exception& e) {
    log::Warn("recording asset: append failed",
              {{"session_id", session_id}, {"recording_id", rec.id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
}

}  // namespace orvella::lessonhandler
