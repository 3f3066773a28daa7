// The note images' endpoints (note_media.cpp).
#pragma once

#include "internal/features/learning/notemedia/notemedia.h"
#include "platform/web/web.h"

namespace orvella::features::learning::notemedia {

struct Handler : NoteMediaDeps {
  // POST /api/v1/org/learning/note-media/upload/init {"content_type", "file_name"}
  void InitLearningNoteMediaUpload(web::Context& c) const;
  // GET /api/v1/org/learning/note-media/play-url?object_key=
  void LearningNoteMediaPlayURL(web::Context& c) const;
};

}  // namespace orvella::features::learning::notemedia
