/*
 * Runs the pulls an administrator asks for and answers with the sync service's result. The service
 * calls go through Refusing, which turns the errors of the service and the sync client into a 400
 * and lets other exceptions pass.
 */
#include "internal/features/sync/pulls/handler.h"

#include "internal/middleware/caller.h"
#include "internal/runtime/importgate/importgate.h"
#include "internal/services/sync/nodesync/service.h"
#include "platform/web/errors.h"

namespace orvella::features::sync::pulls {
namespace {

// The trailing decltype keeps the callable's own return type, so one wrapper serves an int count
// as well as the result records.
template <typename F>
auto Refusing(F&& pull) -> decltype(pull()) {
  try {
    return pull();
  } catch (const nodesync::SyncError& e) {
    throw web::HttpError(400, e.what());
  } catch (const syncclient::Error& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace

void Handler::PullExamTasks(web::Context& c) const {
  const auth::Claims& caller = middleware::StaffCaller(c);
  // Candidate photos come down into scratch files: the pull is an import like the others.
  const importgate::Slot slot = importgate::Enter();
  // The slot is a local, so it lives until the method returns and covers the whole pull.
  const nodesync::PullExamTasksResult r =
      Refusing([&] { return sync.PullExamTasks(caller.user_id); });
  c.JSON(200, nodesync::ToJSON(r));
}

void Handler::PullGovPublications(web::Context& c) const {
  const int imported = Refusing([&] { return sync.PullGovPublications(); });
  c.JSON(200, web::ojson{{"ok", true}, {"imported", imported}});
}

void Handler::PullOrgFromCloud(web::Context& c) const {
  c.JSON(200, nodesync::ToJSON(Refusing([&] { return sync.PullOrgFromCloud(); })));
}

}  // namespace orvella::features::sync::pulls
