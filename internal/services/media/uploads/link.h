// A presigned download link that a reply may go without (a work's picture or video shown beside
// it): the link, or "" when it cannot be made, the failure logged.
#pragma once

#include <string>

#include "internal/services/media/uploads/service.h"

namespace orvella::upload {

std::string LinkOrEmpty(const Uploads& upload, const std::string& bucket,
                        const std::string& object_key);

}  // namespace orvella::upload
