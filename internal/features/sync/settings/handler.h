#pragma once

#include "internal/features/sync/settings/settings.h"
#include "platform/web/web.h"

namespace orvella::features::sync::settings {

struct Handler : SettingsDeps {
  // GET /api/v1/sync/status: 200, the status map.
  void Status(web::Context& c) const;
  // PUT /api/v1/sync/config: every key optional; 400 with the binding error; 500 with the text
  // of the step that failed (steps before it stay saved); 200 with the status map.
  void SaveConfig(web::Context& c) const;
  // POST /api/v1/sync/register-to-upper: 200 with the status map; any failure 502 with its text.
  void RegisterToUpper(web::Context& c) const;
};

}  // namespace orvella::features::sync::settings
