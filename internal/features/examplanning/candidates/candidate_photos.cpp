// Candidate photos: upload slots in a task's photo folder, the check of an uploaded photo, and the
// photo addresses of candidate replies with the check of who reads them.
#include <nlohmann/json.hpp>
#include <string>

#include "internal/features/examplanning/candidates/candidate_json.h"
#include "internal/features/examplanning/candidates/handler.h"
#include "internal/middleware/caller.h"
#include "internal/middleware/role.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_candidate_json.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "internal/services/questionbanks/bankmedia/upload_routes.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::candidates {
namespace {

// Runs a photo service step: a refused step answers 400 with its text, the service off 503.
template <typename F>
auto PhotoStep(F&& step) {
  try {
    // Both the step and its return value run inside the try, so an error raised at any point of
    // the step is translated; exceptions of other types pass through unchanged.
    return step();
  } catch (const candidatemedia::PhotosOff& e) {
    throw web::HttpError(503, e.what());
  } catch (const candidatemedia::UploadError& e) {
    throw web::HttpError(400, e.what());
  }
}

// The path's task must exist (404 "not found"; another failure of the read 500 "get failed").
int64_t RequirePathTask(web::Context& c, repository::Store& store) {
  const int64_t task_id = web::PathInt(c);
  const std::string route_text = c.FailText();
  // The text set here is in force just while the task is read. The route's own text, such as
  // "upload init failed", is put back once the read has succeeded; a throw leaves "get failed"
  // standing.
  c.SetFailText("get failed");
  repository::GetExamTask(store, task_id);
  c.SetFailText(route_text);
  return task_id;
}

}  // namespace

void RequireCandidateReader(const web::Context& c, repository::Store& store, int64_t exam_task_id) {
  const auth::Claims& me = middleware::StaffCaller(c);
  // Roles are tried first, so a manager passes without the post lookup in the store.
  if (middleware::RoleAllowed(c, me, {"admin", "exam_staff"})) return;
  if (!repository::UserHoldsExamTaskPost(store, exam_task_id, me.user_id)) {
    throw web::HttpError(403, "permission denied");
  }
}

web::ojson CandidateReply(candidatemedia::Photos& photos,
                          const repository::ExamCandidateRecord& c) {
  std::optional<std::string> url;
  // A candidate without a photo leaves `url` unset, and the photo service is not asked.
  if (!c.photo_object_key.empty()) url = photos.ResolveURL(c.photo_object_key);
  return repository::ToJSON(c, url);
}

std::string CheckCandidatePhotoKey(candidatemedia::Photos& photos, int64_t exam_task_id,
                                   const std::string& key, const std::string& own_key) {
  std::string trimmed = text::TrimSpace(key);
  // Both cases return before the photo service is reached, so a form without a photo, or one sent
  // back with its stored photo, can be saved while the service is off.
  if (trimmed.empty() || (!own_key.empty() && trimmed == own_key)) return trimmed;
  // The 0 is dropped; the step is run for what CheckKey throws.
  PhotoStep([&] {
    photos.CheckKey(exam_task_id, trimmed);
    return 0;
  });
  return trimmed;
}

void Handler::InitCandidatePhotoUpload(web::Context& c) const {
  // The task is looked up before the body is bound, so an unknown task answers 404 even when the
  // body is bad too.
  const int64_t task_id = RequirePathTask(c, store);
  const auto [content_type, file_name] = questionbankmedia::BindUploadInit(c);
  c.JSON(200, questionbankmedia::ToJSON(
                  PhotoStep([&] { return photos.InitUpload(task_id, content_type, file_name); })));
}

void Handler::CompleteCandidatePhotoUpload(web::Context& c) const {
  const int64_t task_id = RequirePathTask(c, store);
  // The four names are bound by position, not by name, so their order must follow the members of
  // what BindUploadComplete returns.
  const auto [object_key, content_type, file_name, size_bytes] =
      questionbankmedia::BindUploadComplete(c);
  c.JSON(200, questionbankmedia::ToJSON(PhotoStep([&] {
           return photos.CompleteUpload(task_id, object_key, content_type, file_name, size_bytes);
         })));
}

}  // namespace orvella::features::examplanning::candidates
