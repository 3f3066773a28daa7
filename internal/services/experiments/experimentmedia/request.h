// The request bodies about experiments that the teacher console and the teacher desktop both
// accept: the experiment's own fields of a create or an update, and the keys a media upload's
// completion starts with. Each binder binds its keys in the order written here, with the checks
// named, so the binder's message is the same wherever the body is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/services/experiments/experimentmedia/service.h"
#include "platform/web/bind.h"

namespace orvella::experimentmedia {

// An experiment's own fields.
struct ExperimentFields {
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string grade;
  std::optional<int64_t> semester_id;
  std::string summary;
  std::string purpose;
  std::string principle;
  std::string video_category;
  std::optional<bool> eyepiece_enabled;
};

// "name" (required, at most 256 characters), "subject", "grade_level" and "grade" (at most 32
// each), "semester_id", "summary", "purpose", "principle", "video_category",
// "eyepiece_enabled".
void BindExperimentFields(web::Binder& b, ExperimentFields& f);

// "upload_id" and "object_key" (required), "asset_type" (required when `asset_type_required`),
// "content_type", "file_name", "size_bytes".
void BindCompleteUploadKeys(web::Binder& b, CompleteUpload& in, bool asset_type_required);

}  // namespace orvella::experimentmedia
