/*
 * Runs the pushes an administrator asks for and answers with the summary sent, a count or a plain
 * message. The service calls go through Refusing, which turns three kinds of error into an
 * HttpError with the given status and lets others pass. The two pushes of a single item take its
 * id from the path.
 */
#include "internal/features/sync/pushes/handler.h"

#include <optional>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/services/sync/nodesync/service.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::sync::pushes {
namespace {

// The service's refusals and the upper node's answers go back as they are, with `status`.
template <typename F>
auto Refusing(int status, F&& push) -> decltype(push()) {
  try {
    return push();
  } catch (const nodesync::SyncError& e) {
    throw web::HttpError(status, e.what());
  } catch (const syncclient::Error& e) {
    throw web::HttpError(status, e.what());
  } catch (const repository::NotFound& e) {
    throw web::HttpError(status, e.what());
  }
}

}  // namespace

void Handler::PushOpsSummary(web::Context& c) const {
  const syncproto::NodeOpsSummaryPayload sent =
      Refusing(400, [&] { return sync.PushOpsSummary(); });
  c.JSON(200, web::ojson{{"ok", true}, {"summary", syncproto::ToJSON(sent)}});
}

void Handler::PushPending(web::Context& c) const {
  // Refusing runs while the answer is being built, so a refusal leaves before c.JSON is called.
  c.JSON(200, web::ojson{{"pushed", Refusing(400, [&] { return sync.PushPending(); })}});
}

void Handler::PushRecordings(web::Context& c) const {
  c.JSON(200, web::ojson{{"pushed", Refusing(400, [&] { return sync.PushPendingRecordings(); })}});
}

void Handler::PushSubmissionFiles(web::Context& c) const {
  c.JSON(200,
         web::ojson{{"pushed", Refusing(400, [&] { return sync.PushPendingSubmissionFiles(); })}});
}

void Handler::PushAnswerSheets(web::Context& c) const {
  c.JSON(200, web::ojson{{"pushed", Refusing(500, [&] {
                            return sync.PushPendingSubmissionFilesWithScope("answer_cards");
                          })}});
}

void Handler::PushSession(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string scope;
  // Optional, so that a flag the request left out stays distinct from one sent as false.
  std::optional<bool> recording_sync, submission_file_sync;
  web::Binder b(c);
  b.Text("upload_scope", scope);
  b.Bool("recording_sync", recording_sync);
  b.Bool("submission_file_sync", submission_file_sync);
  if (!b.Ok()) {
    // A missing or unreadable body counts as empty.
    scope.clear();
    // Cleared together with the scope, because the binder may have filled some fields before
    // another failed.
    recording_sync.reset();
    submission_file_sync.reset();
  }
  Refusing(400, [&] {
    // The scope is parsed inside the lambda, so the errors Refusing catches get the same 400 from
    // here too.
    sync.PushSession(id, nodesync::Service::ParseUploadScope(scope), recording_sync,
                     submission_file_sync);
    // Only gives the lambda a result; the answer does not use it.
    return 0;
  });
  c.JSON(200, web::ojson{{"message", "pushed"}});
}

void Handler::PushAnalytics(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  Refusing(400, [&] {
    sync.PushExamAnalytics(id);
    return 0;
  });
  c.JSON(200, web::ojson{{"message", "pushed"}});
}

}  // namespace orvella::features::sync::pushes
