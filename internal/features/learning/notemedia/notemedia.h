// Images that teachers attach to learning notes, in the object store's bucket "videos" under
// "learning/notes/": upload slots signed for their image type, and read links for keys under
// that folder only.
#pragma once

#include <functional>
#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::features::learning {

struct NoteMediaDeps {
  const s3::Client& minio;                                     // the object-store client
  std::function<std::string(const std::string&)> rewrite_url;  // presigned-URL host rewrite
};

// POST /org/learning/note-media/upload/init and GET /org/learning/note-media/play-url (admin and
// teacher). School mode.
void RegisterNoteMediaRows(middleware::RouteGroups& g, NoteMediaDeps deps);

}  // namespace orvella::features::learning
