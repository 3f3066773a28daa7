/*
 * Mounts the two note image endpoints for teaching staff, both served by one shared const handler.
 */
#include <memory>

#include "internal/features/learning/notemedia/handler.h"
#include "internal/features/learning/notemedia/notemedia.h"

namespace orvella::features::learning {

void RegisterNoteMediaRows(middleware::RouteGroups& g, NoteMediaDeps deps) {
  using H = notemedia::Handler;
  using middleware::Bind;
  // The handler derives from the dependencies, so H{deps} copies them; the client inside stays a
  // reference and must outlive the handler.
  const auto h = std::make_shared<const H>(H{deps});
  g.teaching_staff.POST("/org/learning/note-media/upload/init",
                        Bind(h, &H::InitLearningNoteMediaUpload), "presign failed");
  g.teaching_staff.GET("/org/learning/note-media/play-url", Bind(h, &H::LearningNoteMediaPlayURL),
                       "presign failed");
}

}  // namespace orvella::features::learning
