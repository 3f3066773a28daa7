// File dispatch: a teacher stages files for a running lesson (uploaded through the object store,
// or taken over from the lesson's teaching assets) and sends them to the online terminals of
// chosen seats with a post action; the terminals list their open deliveries with fresh links,
// renew a link and report their progress per delivery; both read the run whitelist.
//
//   features::mediaarea::RegisterFileDispatchRows(g, {.store = store, .online = s.online,
//                                                     .push = s.push, .media = s.dispatch_media,
//                                                     .upload = s.upload});
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/filedispatch/service.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::mediaarea {

struct FileDispatchDeps {
  repository::Store& store;
  online::Tracker& online;                        // which of the session's terminals are present
  push::Pusher& push;                             // "device.file_dispatch" to each terminal
  const filedispatchmedia::DispatchMedia& media;  // staged objects and the teacher's links
  const upload::Uploads& upload;                  // the terminals' download links
};

// The teacher's rows under /lessons/:id/file-dispatch (reads for lesson readers, writes for
// teachers) and the terminal's under /device/file-dispatch (the usual terminal guard; the run
// whitelist without credentials). School mode.
void RegisterFileDispatchRows(middleware::RouteGroups& g, FileDispatchDeps deps);

}  // namespace orvella::features::mediaarea
