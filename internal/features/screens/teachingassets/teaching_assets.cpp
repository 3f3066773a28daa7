// Teaching assets, the teacher's side: the session's list, an upload slot for a new file and the
// completion that adds the uploaded file to the list (lessonmedia holds the rules of both).
#include <string>
#include <vector>

#include "internal/features/screens/teachingassets/handler.h"
#include "internal/repository/screens/session_teaching_assets.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::teachingassets {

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
  } catch (const lessonmedia::Error& e) {
    throw web::HttpError(400, e.what());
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
  } catch (const lessonmedia::Error& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, repository::ToJSON(asset));
}

}  // namespace orvella::features::screens::teachingassets
