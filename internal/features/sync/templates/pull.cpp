// The manual pull of the templates the upper node publishes for this node.
#include "internal/features/sync/templates/handler.h"

#include "internal/middleware/caller.h"
#include "internal/runtime/importgate/importgate.h"
#include "internal/services/sync/client/syncclient.h"
#include "internal/services/sync/nodesync/service.h"
#include "platform/web/errors.h"

namespace orvella::features::sync::templates {

void Handler::PullTemplates(web::Context& c) const {
  const auth::Claims& caller = middleware::StaffCaller(c);
  // Template media come down into scratch files: the pull is an import like the others.
  const importgate::Slot slot = importgate::Enter();
  int imported = 0;
  try {
    imported = sync.PullTemplates(caller.user_id);
  } catch (const nodesync::SyncError& e) {
    // The pull's own refusals and the upper node's answers go back as they are.
    throw web::HttpError(400, e.what());
  } catch (const syncclient::Error& e) {
    throw web::HttpError(400, e.what());
  }
  c.JSON(200, web::ojson{{"imported", imported}});
}

}  // namespace orvella::features::sync::templates
