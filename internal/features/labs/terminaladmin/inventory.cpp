// The bandwidth test an administrator asks terminals to run, and the staff's list of a room's
// terminals with their telemetry.
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/labs/terminaladmin/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/device_telemetry.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/media/presence/online.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::labs::terminaladmin {
namespace {

// Lifetime of a pending bandwidth test.
constexpr std::chrono::seconds kBandwidthFlagTTL{600};

}  // namespace

void Handler::TriggerBandwidthTest(web::Context& c) const {
  std::vector<std::string> ids;
  web::Binder b(c);
  b.Texts("device_ids", ids).Required().MinLen(1);
  if (!b.Ok()) return b.Fail();
  int64_t queued = 0;
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    try {
      online.SetBandwidthPending(id, kBandwidthFlagTTL);
      ++queued;
    } catch (const std::exception& e) {
      log::Warn("queue bandwidth test failed", {{"device_id", id}, {"error", e.what()}});
    }
  }
  c.JSON(200, web::ojson{{"queued", queued}});
}

void Handler::ListLabInventory(web::Context& c) const {
  const int64_t lab_id = web::PathID(c, {.refusal = "invalid lab id"});
  c.SetFailText("get lab failed");
  try {
    repository::GetLab(store, lab_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
  c.SetFailText("list inventory failed");
  std::vector<repository::ClientDevice> devices = repository::ListLabDeviceInventory(store, lab_id);

  // Presence, the camera flag and the running session of each terminal.
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.device_id);
  std::map<std::string, int64_t> sessions;
  try {
    sessions = repository::ActiveSessionIDsForDevices(store, ids);
  } catch (const std::exception& e) {
    log::Warn("read running sessions failed", {{"device_id", ""}, {"error", pg::ErrorMessage(e)}});
  }
  web::ojson items = web::ojson::array();
  for (auto& d : devices) {
    if (!d.device_id.empty()) {
      try {
        d.online = online.IsOnline(d.device_id);
      } catch (const std::exception& e) {
        log::Warn("read terminal presence failed",
                  {{"device_id", d.device_id}, {"error", std::string(e.what())}});
        d.online = false;  // presence unknown: shown offline
      }
    }
    d.streaming = repository::DeviceStreamingFromHardware(d.hardware_status);
    if (auto it = sessions.find(d.device_id); it != sessions.end())
      d.active_session_id = it->second;
    items.push_back(ToJSON(d));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::labs::terminaladmin
