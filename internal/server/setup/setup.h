// First-run setup of a node: the setup status, the creation of the first administrator, the
// re-initialisation and factory wipe for the operator at the server's own console, and the
// embedded setup page with the root redirect.
#pragma once

#include <memory>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
class SetupState;
}  // namespace orvella::repository

namespace orvella::setup {

struct Handler {
  // Read for mode, auth.ops_password, teach_buddy.enabled and report_ocr.enabled.
  const config::Config& cfg;
  repository::Store& store;
  // The server's setup flag: forgotten after a re-initialisation or a factory wipe.
  repository::SetupState& setup_state;

  // GET /api/v1/setup/status
  void Status(web::Context& c) const;
  // POST /api/v1/setup/complete: refused once setup is complete.
  void Complete(web::Context& c) const;
  // POST /api/v1/setup/reinit: loopback only; needs an active administrator's credentials.
  void Reinit(web::Context& c) const;
  // POST /api/v1/setup/factory-wipe: loopback only; needs the operations password.
  void FactoryWipe(web::Context& c) const;
};

// Registers the four rows above on `public_group` (the "/api/v1" group) below "/setup".
// `handler` must outlive the routes.
void Register(web::Group& public_group, std::shared_ptr<const Handler> handler);

// Registers GET "/setup" (the setup page) and GET "/" (the root redirect: to "/admin/" when
// `admin_static` is true, else to "/setup") on the engine's root group.
void RegisterStatic(web::Group& engine, bool admin_static);

// The embedded setup page (UTF-8 HTML) and its Content-Security-Policy.
std::string_view PageHTML();
std::string_view PagePolicy();

}  // namespace orvella::setup
