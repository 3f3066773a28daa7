// The upper node's template publication endpoints (handler.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/features/upper/templates/templates.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/template_publications.h"
#include "platform/web/web.h"

namespace orvella::features::upper::templates {

struct Handler : TemplatesDeps {
  // POST /api/v1/upper/templates/publish
  void PublishTemplate(web::Context& c) const;
  // GET /api/v1/upper/templates/publications
  void ListPublications(web::Context& c) const;
  // GET /api/v1/sync/template-media (node-facing)
  void DownloadTemplateMedia(web::Context& c) const;
};

web::ojson ToJSON(const repository::TemplatePublication& p);

}  // namespace orvella::features::upper::templates
