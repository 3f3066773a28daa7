// Helpers shared by the seat camera, monitor wall and seat operation endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pkg/text/text.h"
#include "platform/web/errors.h"
#include "platform/web/web.h"

namespace orvella::labhandler::camera {

// The ":id" path value: a signed 64-bit decimal integer, else HttpError 400 `refusal`.
inline int64_t PathID(const web::Context& c, std::string_view refusal) {
  std::optional<int64_t> id = text::ParseInt64(c.Param("id"));
  if (!id) throw web::HttpError(400, refusal);
  return *id;
}

}  // namespace orvella::labhandler::camera
