/*
 * Answers the exam-task publication requests of administrators and of child nodes. Publishing
 * loads the task, resolves the target schools and hands both to the shared publications object,
 * which listing reads from. The photo download asks the same object whether the publication is
 * still pending for the calling school before it serves anything from the object store.
 */
#include "internal/features/upper/examtasks/handler.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/services/sync/downlink/downlink.h"
#include "internal/services/sync/downlink/synckit.h"
#include "internal/services/sync/downlink/wire_read.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "internal/services/upper/scope/upperkit.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::upper::examtasks {

void Handler::PublishExamTask(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  std::vector<int64_t> school_ids;
  std::string target_kind, target_level;
  web::Binder b(c);
  b.Ints("school_ids", school_ids);
  b.Text("target_kind", target_kind);
  b.Text("target_level", target_level);
  if (!b.Ok()) return b.Fail();

  // The fail text follows the step: "lookup failed" covers the task and school reads, and "publish
  // failed" is set again before the write.
  c.SetFailText("lookup failed");
  repository::ExamTask task;
  try {
    task = repository::GetExamTask(store, task_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "not found");
  }
  // Checked before the targets are resolved, so an active or finished task is refused whatever
  // schools the request names.
  if (task.status == "active" || task.status == "finished") {
    throw web::HttpError(400, "cannot publish active or finished task");
  }
  std::vector<repository::RegisteredSchool> targets;
  try {
    targets = upperkit::ResolvePublishSchools(repository::ListRegisteredSchools(store), school_ids,
                                              target_kind, target_level);
  } catch (const std::invalid_argument& e) {
    // The exception's own message goes to the client, so the texts ResolvePublishSchools throws
    // are part of the reply.
    throw web::HttpError(400, e.what());
  }
  if (targets.empty()) throw web::HttpError(400, "no target schools");

  c.SetFailText("publish failed");
  c.JSON(201, web::ojson{{"items", publications.Publish(task.id, task.name, targets)}});
}

// A missing, zero or negative exam_task_id is passed on as 0; -5 and no parameter at all give the
// same list.
void Handler::ListExamTaskPublications(web::Context& c) const {
  const int64_t task_id = web::QueryInt(c, "exam_task_id").value_or(0);
  c.JSON(200, web::ojson{{"items", publications.List(task_id > 0 ? task_id : 0)}});
}

// The checks run in a fixed order: sync token, metadata, pending publication, key prefix. The
// school comes from the verified caller and not from the metadata, so a child cannot ask on behalf
// of another school.
void Handler::DownloadExamCandidatePhoto(web::Context& c) const {
  const synckit::SyncMeta caller = synckit::VerifySchoolSyncMeta(store, c);
  const nlohmann::json meta = synckit::ParseWireJSON(caller.metadata);
  if (meta.is_discarded() || !meta.is_object()) throw web::HttpError(400, "invalid metadata");
  syncproto::ExamCandidatePhotoDownloadMetadata m;
  try {
    m = syncproto::ExamCandidatePhotoDownloadMetadataFromJSON(meta);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid metadata");
  }
  const int64_t publication_id = m.publication_id;
  const int64_t task_id = m.upper_exam_task_id;
  const std::string& key = m.object_key;
  // Trimming serves the emptiness test alone; the key goes on exactly as the child sent it.
  if (publication_id <= 0 || task_id <= 0 || text::TrimSpace(key).empty()) {
    throw web::HttpError(400, "invalid exam candidate photo metadata");
  }
  try {
    publications.VerifyPending(publication_id, caller.school.id, task_id);
  } catch (const std::exception& e) {
    // Whatever the cause, a storage failure included (logged, the refusal's own cause is not).
    if (dynamic_cast<const repository::Refusal*>(&e) == nullptr) {
      log::Warn("verify pending publication failed", {{"publication_id", publication_id},
                                                      {"school_id", caller.school.id},
                                                      {"error", pg::ErrorMessage(e)}});
    }
    throw web::HttpError(403, "publication not pending for school");
  }
  // Ties the key to the task just verified. For task 12 the prefix is "exam-candidates/12/"; its
  // closing slash keeps the keys of task 123 out.
  if (!objectkey::Under(key, "exam-candidates/" + std::to_string(task_id) + "/")) {
    throw web::HttpError(400, "object key does not match exam task");
  }
  synckit::ServeMediaObject(c, minio, key, kMaxCandidatePhotoBytes);
}

}  // namespace orvella::features::upper::examtasks
