/*
 * Lists a child node's pending exam-task publications and takes its acknowledgement of the ones it
 * received. Both endpoints first resolve the calling school from the request, and that school's id
 * scopes what is listed or marked. An acknowledgement is marked delivered first and audited
 * afterwards, so the answer depends on the marking and not on the audit.
 */
#include "internal/features/sync/examtasks/handler.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/upper/downlink_audit.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/services/sync/downlink/downlink.h"
#include "internal/services/sync/downlink/synckit.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "platform/log/log.h"

namespace orvella::features::sync::examtasks {
namespace {

constexpr char kDownlinkExamTask[] = "exam_task";

}  // namespace

void Handler::ListPendingExamTasks(web::Context& c) const {
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);
  c.JSON(200, web::ojson{{"items", publications.ListPending(school.id)}});
}

void Handler::AckExamTasks(web::Context& c) const {
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);
  synckit::ReadSyncBody(c);
  const std::vector<int64_t> ids = synckit::AckPublicationIDs(c);
  publications.MarkDelivered(school.id, ids);
  try {
    // A throw here also skips the touch of the last sync time, because both calls share one try
    // block.
    repository::MarkDownlinkDelivered(store, kDownlinkExamTask, ids, school.id);
    repository::TouchRegisteredSchoolSync(store, school.id);
  } catch (const std::exception& e) {
    // The audit and the last sync time follow the acknowledgement; they do not undo it.
    log::Warn("exam task ack audit failed",
              {{"school_id", school.id}, {"error", std::string(e.what())}});
  }
  c.JSON(200, web::ojson{{"message", "acknowledged"}, {"count", ids.size()}});
}

}  // namespace orvella::features::sync::examtasks
