// The terminal upload endpoints (uploads.h). The routes sit on the route table's upload terminal
// group: the terminal guard's upload form (the stored token only) runs first and the endpoints
// read the accepted terminal with middleware::Terminal(c).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/media/uploads/uploads.h"
#include "platform/web/web.h"

namespace orvella::features::mediaarea::uploads {

struct Handler : UploadsDeps {
  // POST /api/v1/device/upload/init
  void InitUpload(web::Context& c) const;
  // POST /api/v1/device/upload/complete
  void CompleteUpload(web::Context& c) const;
  // POST /api/v1/device/submissions/finish
  void FinishSubmission(web::Context& c) const;
};

// "缺少录像：" and the roles' labels joined by "、".
std::string MissingVideosDetail(const std::vector<std::string>& roles);

}  // namespace orvella::features::mediaarea::uploads
