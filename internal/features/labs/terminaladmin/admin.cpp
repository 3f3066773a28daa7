// Terminal administration for administrators: the registry with presence, streaming and running
// session of each terminal; switching one terminal off and on; a command to several terminals.
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/labs/terminaladmin/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/device_swap.h"
#include "internal/repository/labs/device_telemetry.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/sessions/device_swap.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/pusher.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::labs::terminaladmin {
namespace {

// The black screen's message when the request gives none.
constexpr char kDefaultBlackScreenMessage[] = "请安静听讲";

}  // namespace

void Handler::ListDevices(web::Context& c) const {
  std::vector<repository::ClientDevice> devices = repository::ListDevices(store);

  int64_t active_count = 0;
  try {
    active_count = repository::CountActiveDevices(store);
  } catch (const std::exception& e) {
    log::Warn("count active devices failed", {{"error", pg::ErrorMessage(e)}});
  }
  int64_t online_count = 0;
  std::vector<std::string> ids;
  ids.reserve(devices.size());
  for (const auto& d : devices) ids.push_back(d.device_id);
  std::vector<bool> online_flags(devices.size(), false);
  try {
    online_count = online.OnlineCount();
  } catch (const std::exception& e) {
    log::Warn("count online devices failed", {{"error", std::string(e.what())}});
  }
  try {
    online_flags = online.AreOnline(ids);
  } catch (const std::exception& e) {
    log::Warn("read device presence failed", {{"error", std::string(e.what())}});
  }
  std::map<std::string, int64_t> sessions;
  try {
    sessions = repository::ActiveSessionIDsForDevices(store, ids);
  } catch (const std::exception& e) {
    log::Warn("read running sessions of devices failed", {{"error", pg::ErrorMessage(e)}});
  }

  web::ojson items = web::ojson::array();
  for (size_t i = 0; i < devices.size(); ++i) {
    repository::ClientDevice& d = devices[i];
    d.online = i < online_flags.size() && online_flags[i];
    d.streaming = repository::DeviceStreamingFromHardware(d.hardware_status);
    if (auto it = sessions.find(d.device_id); it != sessions.end())
      d.active_session_id = it->second;
    items.push_back(ToJSON(d));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"active_count", active_count},
                         {"online_count", online_count}});
}

void Handler::DisableDevice(web::Context& c) const {
  const int64_t id = web::PathID(c);
  c.SetFailText("get device failed");
  repository::ClientDevice device;
  try {
    device = repository::GetDeviceByID(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "device not found");
  }
  c.SetFailText("disable failed");
  try {
    repository::SetDeviceStatus(store, id, repository::kDeviceDisabled);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "disable failed");  // the row went away meanwhile
  }
  try {
    online.MarkOffline(device.device_id);
  } catch (const std::exception& e) {
    log::Warn("mark device offline failed",
              {{"device_id", device.device_id}, {"error", std::string(e.what())}});
  }
  push.Disconnect(device.device_id);  // a disabled terminal hears nothing more
  c.JSON(200, web::ojson{{"message", "device disabled"}});
}

void Handler::EnableDevice(web::Context& c) const {
  const int64_t id = web::PathID(c);
  c.SetFailText("enable failed");
  try {
    repository::EnableDevice(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "device not found");
  }
  c.JSON(200, web::ojson{{"message", "device enabled"}});
}

void Handler::BatchCommand(web::Context& c) const {
  std::vector<std::string> device_ids;
  std::string command;
  std::string message;
  web::Binder b(c);
  b.Texts("device_ids", device_ids).Required().MinLen(1);
  b.Text("command", command).Required();
  b.Text("message", message);
  if (!b.Ok()) return b.Fail();

  // How each command travels: a bare command name, or a payload with the screen's message.
  std::optional<web::ojson> payload;
  if (command == "black_screen") {
    payload = web::ojson{{"command", command},
                         {"message", message.empty() ? kDefaultBlackScreenMessage : message}};
  } else if (command == "unlock_screen") {
    payload = web::ojson{{"command", command}, {"message", message}};
  } else if (command != "restart" && command != "end_practice" && command != "shutdown_app") {
    throw web::HttpError(400, "unsupported command");
  }

  int64_t sent = 0;
  for (const std::string& id : device_ids) {
    const bool ok = payload ? push.SendDeviceCommand(id, *payload) : push.SendCommand(id, command);
    if (ok) ++sent;
  }
  c.JSON(
      200,
      web::ojson{{"ok", true}, {"sent", sent}, {"total", static_cast<int64_t>(device_ids.size())}});
}

}  // namespace orvella::features::labs::terminaladmin
