// The template downlink's endpoints: the node-facing pending list and acknowledgement (feed.cpp)
// and the manual pull from this node's upper node (pull.cpp).
#pragma once

#include "internal/features/sync/templates/templates.h"
#include "platform/web/web.h"

namespace orvella::features::sync::templates {

struct Handler : TemplatesDeps {
  // GET /api/v1/sync/templates/pending (node-facing)
  void ListPendingTemplates(web::Context& c) const;
  // POST /api/v1/sync/templates/ack (node-facing)
  void AckTemplates(web::Context& c) const;
  // POST /api/v1/sync/pull-templates: pulls with the signed-in user as importer;
  // 200 {"imported": n}, any failure 400 with its text.
  void PullTemplates(web::Context& c) const;
};

}  // namespace orvella::features::sync::templates
