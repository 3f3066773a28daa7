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

// The children a publication goes to: every active candidate of the kind and level, or the
// chosen ones in their order (each must be a candidate). Throws std::invalid_argument
// "invalid or out-of-jurisdiction child_id".
std::vector<repository::RegisteredSchool> ResolvePublishSchools(
    const std::vector<repository::RegisteredSchool>& all, const std::vector<int64_t>& chosen,
    const std::string& target_kind, const std::string& target_level);

web::ojson ToJSON(const repository::TemplatePublication& p);

}  // namespace orvella::features::upper::templates
