// The media server endpoints (mediaserver.h).
#pragma once

#include "internal/features/media/mediaserver/mediaserver.h"
#include "platform/web/web.h"

namespace orvella::features::mediaarea::mediaserver {

struct Handler : MediaServerDeps {
  // GET /api/v1/media/frame.jpeg?src=: one still picture of a media-server stream.
  void Frame(web::Context& c) const;
  // GET /api/v1/media/status: the media server's ping and the configured API address.
  void Status(web::Context& c) const;
};

}  // namespace orvella::features::mediaarea::mediaserver
