/*
 * Accepts an app's installation report: rate limit, body checks, save, then word to the sync
 * service. The order is the rule here, since the sync service is told only after the row was
 * saved.
 */
#include "internal/features/ops/clientinstall/handler.h"

#include <exception>
#include <string>

#include "internal/repository/roster/student_installs.h"
#include "internal/services/sync/nodesync/service.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::ops::clientinstall {

void Handler::Install(web::Context& c) const {
  // Counted before the body is read, so malformed reports use up the address's allowance too.
  if (!per_address->Allow(c.ClientIP())) return c.Error(429, "rate_limited");
  std::string install_id, platform, app_version, kind;
  web::Binder b(c);
  b.Text("install_id", install_id).Required().MinLen(3).MaxLen(128);
  b.Text("platform", platform).MaxLen(32);
  b.Text("app_version", app_version).MaxLen(32);
  // OmitEmpty lets a report without a kind past the list of two; it is stored as "byod" below.
  b.Text("kind", kind).OmitEmpty().OneOf({"byod", "lab"});
  if (!b.Ok()) return b.Fail();
  kind = text::TrimSpace(kind);
  if (kind.empty()) kind = "byod";
  try {
    repository::UpsertStudentInstall(store, text::TrimSpace(install_id), kind,
                                     text::TrimSpace(platform), text::TrimSpace(app_version));
  } catch (const std::exception& e) {
    // The cause goes to the log only; the client gets a fixed text.
    log::Error("client install: save failed", {{"error", pg::ErrorMessage(e)}});
    return c.Error(500, "save install failed");
  }
  // Returns at once; the figures go upward on the sync service's own task, coalesced.
  sync.NotifyDeviceStatsChanged();
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::ops::clientinstall
