#include "internal/services/experiments/experimentmedia/request.h"

namespace orvella::experimentmedia {

void BindExperimentFields(web::Binder& b, ExperimentFields& f) {
  b.Text("name", f.name).Required().MaxLen(256);
  b.Text("subject", f.subject).MaxLen(32);
  b.Text("grade_level", f.grade_level).MaxLen(32);
  b.Text("grade", f.grade).MaxLen(32);
  b.Int("semester_id", f.semester_id);
  b.Text("summary", f.summary);
  b.Text("purpose", f.purpose);
  b.Text("principle", f.principle);
  b.Text("video_category", f.video_category);
  b.Bool("eyepiece_enabled", f.eyepiece_enabled);
}

void BindCompleteUploadKeys(web::Binder& b, CompleteUpload& in, bool asset_type_required) {
  b.Text("upload_id", in.upload_id).Required();
  b.Text("object_key", in.object_key).Required();
  auto asset_type = b.Text("asset_type", in.asset_type);
  if (asset_type_required) asset_type.Required();
  b.Text("content_type", in.content_type);
  b.Text("file_name", in.file_name);
  b.Int("size_bytes", in.size_bytes);
}

}  // namespace orvella::experimentmedia
