// The experiment status and copy endpoints (lifecycle.h).
#pragma once

#include <cstdint>

#include "internal/features/experiments/lifecycle/lifecycle.h"
#include "platform/web/web.h"

namespace orvella::features::experiments::lifecycle {

struct Handler : LifecycleDeps {
  // POST /api/v1/experiments/:id/enable, .../disable
  void Enable(web::Context& c) const;
  void Disable(web::Context& c) const;
  // POST /api/v1/experiments/:id/revert-draft
  void RevertToDraft(web::Context& c) const;
  // POST /api/v1/experiments/:id/clone: the copy's media are copied into its own folder.
  void Clone(web::Context& c) const;
  // POST /api/v1/experiments/:id/restore-design
  void RestoreDesign(web::Context& c) const;

 private:
  void SetStatus(web::Context& c, int64_t id, const char* status) const;
};

}  // namespace orvella::features::experiments::lifecycle
