/*
 * Answers the upload service's record questions by passing each one on to a repository function or
 * to the presence tracker. Every method makes a single such call and holds no state between calls,
 * so a sequence such as creating a task, completing it and finishing the submission is ordered by
 * the caller. The work done here is translation: repository structs are copied field by field into
 * the service's own types, and the repository exceptions that a caller must understand become
 * Error or an empty optional. Other exceptions pass through unchanged.
 */
#include "internal/services/media/uploads/store_records.h"

#include "internal/repository/core/store.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/repository/sessions/hand_in.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "internal/repository/submissions/submission.h"
#include "internal/repository/submissions/upload_task.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/media/uploads/verify.h"
#include "platform/pg/pg.h"

namespace orvella::upload {

std::vector<TerminalSlots> StoreRecords::ActiveUploadSlots() {
  std::vector<TerminalSlots> out;
  for (const repository::TerminalUploadSlots& t :
       repository::ActiveUploadSlotsOfRunningSessions(store_)) {
    out.push_back({t.device_id, t.slots});
  }
  return out;
}

std::vector<bool> StoreRecords::ArePresent(const std::vector<std::string>& device_ids) {
  return presence_.AreOnline(device_ids);
}

std::vector<std::string> StoreRecords::ListSessionUploadPrioritySeats(int64_t session_id) {
  return repository::ListSessionUploadPrioritySeats(store_, session_id);
}

bool StoreRecords::HasPendingUploadsFromPrioritySeats(int64_t session_id,
                                                      const std::vector<std::string>& seat_nos) {
  return repository::HasPendingUploadsFromPrioritySeats(store_, session_id, seat_nos);
}

std::optional<std::string> StoreRecords::GetSessionDeviceSeatNo(int64_t session_id,
                                                                std::string_view device_id) {
  try {
    // A terminal without a seat in the session is an ordinary answer here, so NotFound becomes
    // nullopt. Other database failures still reach the caller and are not mistaken for a missing
    // seat.
    return repository::GetSessionDeviceSeatNo(store_, session_id, device_id);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

SubmissionRef StoreRecords::GetOrCreateSubmission(int64_t session_id, std::string_view device_id) {
  repository::Submission s = repository::GetOrCreateSubmission(store_, session_id, device_id);
  return SubmissionRef{s.id, s.seat_no};
}

void StoreRecords::CreateUploadTask(const UploadTask& t) {
  repository::UploadTask task;
  // The status in t is not copied, so a value the caller put there has no effect on the new task.
  task.id = t.id;
  task.device_id = t.device_id;
  task.session_id = t.session_id;
  task.file_role = t.file_role;
  task.bucket = t.bucket;
  task.object_key = t.object_key;
  task.content_type = t.content_type;
  repository::CreateUploadTask(store_, task);
}

UploadTask StoreRecords::GetUploadTask(std::string_view id) {
  repository::UploadTask t;
  try {
    t = repository::GetUploadTask(store_, id);
  } catch (const repository::UploadTaskNotFound& e) {
    // The text is kept while the type changes, so callers need to catch only the service's Error.
    throw Error(e.what());
  }
  // The values are matched by position, so this order must follow the declaration of UploadTask; a
  // new field there has to be added here as well.
  return UploadTask{t.id,     t.device_id,  t.session_id,   t.file_role,
                    t.bucket, t.object_key, t.content_type, t.status};
}

bool StoreRecords::CompleteUploadTask(std::string_view task_id, const std::string& server_md5,
                                      int64_t size_bytes, const CompletedFile& f) {
  // The MD5 and size come from the separate arguments, while everything else, including the
  // terminal's own MD5, comes from f.
  repository::UploadCompletion done;
  done.submission_id = f.submission_id;
  done.client_md5 = f.md5;
  done.server_md5 = server_md5;
  done.size_bytes = size_bytes;
  done.md5_verified = f.md5_verified;
  done.media_width = f.media_width;
  done.media_height = f.media_height;
  done.video_codec = f.video_codec;
  done.video_duration_ms = f.video_duration_ms;
  return repository::CompleteUploadTaskWithFile(store_, task_id, done);
}

void StoreRecords::FailUploadTask(std::string_view task_id) {
  repository::MarkUploadTaskFailed(store_, task_id);
}

void StoreRecords::FinishSubmission(int64_t session_id, std::string_view device_id,
                                    std::optional<int64_t> exam_candidate_id) {
  try {
    repository::FinishSubmission(store_, session_id, device_id, exam_candidate_id);
  } catch (const repository::SubmissionNotFinishable& e) {
    // The header promises this error's wording to callers, and it is the repository exception's
    // text passed on as it stands.
    throw Error(e.what());
  }
}

bool StoreRecords::HasSubmissionFileRole(int64_t submission_id, std::string_view file_role) {
  return repository::HasSubmissionFileRole(store_, submission_id, std::string(file_role));
}

void StoreRecords::AppendSessionEvent(int64_t session_id, std::string_view event_type,
                                      const std::string& payload_json) {
  repository::AppendSessionEvent(store_, session_id, event_type, std::nullopt, payload_json);
}

}  // namespace orvella::upload

// The two lifetimes are declared apart, one for signing URLs and one for counting slots. Changing
// only one of them stops the build here.
static_assert(orvella::upload::kUploadURLLifetime == orvella::repository::kUploadTaskURLLifetime,
              "a slot counts as active exactly while its presigned URL is valid");
