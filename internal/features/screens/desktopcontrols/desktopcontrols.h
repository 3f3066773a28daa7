// The room's terminals under the teacher's hand: desktop watch (pictures of the terminals'
// desktops), the black screen and the AI-assistant switch. The teacher console's rows and the
// terminal's row of the feature.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features::screens {

struct DesktopControlsDeps {
  repository::Store& store;
  push::Pusher& push;             // the commands to the room's terminals
  const upload::Uploads& upload;  // desktop pictures' upload slots and links
  const s3::Client& minio;        // a desktop picture's stored size
};

// The rows of the teacher console (teachers) and of the terminal (the usual terminal guard).
void RegisterDesktopControlsRows(middleware::RouteGroups& g, DesktopControlsDeps deps);

}  // namespace orvella::features::screens
