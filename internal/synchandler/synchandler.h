// The sync administration endpoints built so far: the manual template pull.
#pragma once

#include "platform/web/web.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::synchandler {

struct Handler {
  const nodesync::Service& sync;

  // POST /api/v1/sync/pull-templates: pulls with the signed-in user as importer;
  // 200 {"imported": n}, any failure 400 with its text.
  void PullTemplates(web::Context& c) const;
};

}  // namespace orvella::synchandler
