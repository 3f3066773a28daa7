// The school's experiment reports, typed or scanned for transcription, confirmed and graded,
// and its project materials beside them.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features::gov {

struct ReportsDeps {
  repository::Store& store;
  const std::string& mode;  // "upper" or a school node
  const s3::Client& minio;  // report scans in the bucket "uploads"
};

// Oversight staff: GET and POST /gov/reports, POST /gov/reports/scan,
// POST /gov/reports/:id/{ocr-retry,confirm,grade}, GET and POST /gov/projects.
void RegisterReportsRows(middleware::RouteGroups& g, ReportsDeps deps);

}  // namespace orvella::features::gov
