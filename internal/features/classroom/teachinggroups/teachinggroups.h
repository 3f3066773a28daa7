// Teaching groups of a lesson session and what a group does together: the groups read, replaced
// by hand or drawn by one of four modes; group discussion (the teacher's and the group's
// terminals' messages); group voice (a clip or the teacher's live voice for one group). The
// teacher console's rows and the terminal's rows of the feature.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/lessons/sessionfiles/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::classroom {

struct TeachingGroupsDeps {
  repository::Store& store;
  push::Pusher& push;                            // groups, messages and voice to the room
  media::Streams& media;                         // the teacher's voice stream
  const lessonmedia::LessonMedia& lesson_media;  // voice clips in the session's folder
};

// The rows of the teacher console (lesson readers read, teachers write) and of the terminal (the
// usual terminal guard).
void RegisterTeachingGroupsRows(middleware::RouteGroups& g, TeachingGroupsDeps deps);

}  // namespace orvella::features::classroom
