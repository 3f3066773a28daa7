// The views and exports of a lesson session for the teacher console: the seat grid, the summary,
// the submissions with play links, the recordings, the room's terminal inventory, the event log,
// and the CSV files of the seats, the submissions and the events. Read-only.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/uploads/service.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}

namespace orvella::features::lessons {

struct SessionViewsDeps {
  repository::Store& store;
  online::Tracker& online;        // terminal presence
  const upload::Uploads& upload;  // play links of submissions and recordings
  media::Streams& media;          // the seats' camera previews
};

// Lesson readers: GET /lessons/:id/{seats,summary,export.csv,submissions,submissions/export.csv,
// recordings,device-inventory,events,events/export.csv}. School mode.
void RegisterSessionViewsRows(middleware::RouteGroups& g, SessionViewsDeps deps);

}  // namespace orvella::features::lessons
