#pragma once

#include <string_view>

#include "internal/features/ops/contentpack/contentpack.h"
#include "internal/services/curriculum/contentpack/service.h"
#include "platform/web/web.h"

namespace orvella::features::ops::contentpack {

// The export options of a request body (a JSON object). Throws std::invalid_argument "invalid
// body", or "experiment_ids: …" / "question_bank_ids: …" for an ID list that does not parse.
orvella::contentpack::ExportOptions ParseExportBody(std::string_view body);

struct Handler : ContentPackDeps {
  // POST /api/v1/ops/content-pack/export: 202 {"ok": true, "job"}; 400 "invalid body", an ID
  // list's refusal or the folder's.
  void Export(web::Context& c) const;
  // POST /api/v1/ops/content-pack/import {"pack_dir"}: 202 {"ok": true, "job"}; 400.
  void Import(web::Context& c) const;
  // GET /api/v1/ops/content-pack/jobs/:id: 200 {"ok": true, "job"}; 404 "job not found".
  void Job(web::Context& c) const;
};

}  // namespace orvella::features::ops::contentpack
