// The export and import endpoints (transfer.h): export_json.cpp, export_zip.cpp.
#pragma once

#include "internal/features/experiments/transfer/transfer.h"
#include "internal/services/experiments/experimentmedia/bundle.h"
#include "platform/web/web.h"

namespace orvella::features::experiments::transfer {

struct Handler : TransferDeps {
  // What an imported ZIP archive may unpack.
  experimentmedia::BundleLimits bundle_limits;
  // GET /api/v1/experiments/:id/export.json
  void ExportJSON(web::Context& c) const;
  // POST /api/v1/experiments/import: the JSON document as the body.
  void ImportJSON(web::Context& c) const;
  // GET /api/v1/experiments/:id/export.zip
  void ExportZIP(web::Context& c) const;
  // POST /api/v1/experiments/import.zip: the archive as the multipart field "file".
  void ImportZIP(web::Context& c) const;
};

}  // namespace orvella::features::experiments::transfer
