// Teaching assets: the files of one lesson (slides, pictures, videos, other files) uploaded
// straight to the object store through a presigned slot and then added to the session's list,
// and the list itself. The teacher console's rows of the feature.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/lessons/sessionfiles/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::screens {

struct TeachingAssetsDeps {
  repository::Store& store;
  const lessonmedia::LessonMedia& lesson_media;  // upload slots and their completion
};

// The rows of the teacher console (lesson readers read, teachers write).
void RegisterTeachingAssetsRows(middleware::RouteGroups& g, TeachingAssetsDeps deps);

}  // namespace orvella::features::screens
