// A seat's cameras as its terminal sees them, and the camera sources the terminal found on its
// own machine. The terminal saves only sources it records itself (record owner "terminal"); the
// sources the media server pulls are the administrators'.
#include <algorithm>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/terminals/seatmedia/handler.h"
#include "internal/features/terminals/seatmedia/item_list.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/labs/video_source.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"

namespace orvella::features::terminals::seatmedia {
namespace {

using media::SeatPreview;

// Position of a role in the camera list: the four roles in table order, then any other.
size_t SeatCameraRank(const std::string& role) {
  const std::vector<std::string>& roles = seatcamera::Roles();
  return static_cast<size_t>(std::find(roles.begin(), roles.end(), role) - roles.begin());
}

// deviceSeatCameraItem: optional texts are left out when empty.
web::ojson SeatCameraItem(const repository::SeatVideoSource& s, const SeatPreview* preview) {
  const bool configured =
      s.enabled && seatcamera::IsValidSourceConfig(s.role, s.source_type, s.rtsp_url,
                                                   s.usb_device_key, s.record_owner, s.enabled);
  web::ojson j;
  j["role"] = s.role;
  j["label"] = seatcamera::Label(s.role);
  web::PutNonEmpty(j, "source_type", s.source_type);
  web::PutNonEmpty(j, "usb_device_key", s.usb_device_key);
  web::PutNonEmpty(j, "record_owner", s.record_owner);
  j["enabled"] = s.enabled;
  j["configured"] = configured;
  std::string status = "missing";
  if (!s.enabled) {
    status = "disabled";
  } else if (configured) {
    status = "ready";
    if (preview != nullptr) {
      web::PutNonEmpty(j, "preview_url", preview->url);
      web::PutNonEmpty(j, "webrtc_url", preview->webrtc_url);
    }
  }
  j["status"] = status;
  return j;
}

// The stored row as the save answers it.
web::ojson SavedVideoSource(const repository::SeatVideoSource& s) {
  return web::ojson{{"id", s.id},
                    {"seat_id", s.seat_id},
                    {"role", s.role},
                    {"source_type", s.source_type},
                    {"rtsp_url", s.rtsp_url},
                    {"usb_device_key", s.usb_device_key},
                    {"record_owner", s.record_owner},
                    {"enabled", s.enabled}};
}

// deviceVideoSourceItem.
struct VideoSourceItem {
  std::string role;
  std::string source_type;
  std::string rtsp_url;
  std::string usb_device_key;
  std::string record_owner;
  std::optional<bool> enabled;
};

[[noreturn]] void RefuseVideoSource(int status, const char* error, const std::string& role) {
  throw web::HttpError::WithBody(status, web::ojson{{"error", error}, {"role", role}});
}

}  // namespace

void Handler::ListSeatCameras(web::Context& c) const {
  // The guard reads the terminal through the device row query; its record is the terminal's.
  const repository::ClientDevice& device = middleware::Terminal(c);
  if (!device.seat_id) {
    c.JSON(200, web::ojson{{"lab_id", nullptr},
                           {"seat_no", ""},
                           {"lab_name", ""},
                           {"items", web::ojson::array()}});
    return;
  }
  const int64_t seat_id = *device.seat_id;
  c.SetFailText("list camera sources failed");
  std::vector<repository::SeatVideoSource> sources =
      repository::ListSeatVideoSourcesBySeat(store, seat_id);

  std::map<std::string, SeatPreview> previews;  // a later preview of a role replaces an earlier
  if (device.lab_id) {
    for (SeatPreview& p : media.SeatPreviewsForSeat(*device.lab_id, seat_id)) {
      std::string role = p.role;
      previews[role] = std::move(p);
    }
  }
  std::stable_sort(sources.begin(), sources.end(),
                   [](const repository::SeatVideoSource& a, const repository::SeatVideoSource& b) {
                     return SeatCameraRank(a.role) < SeatCameraRank(b.role);
                   });
  web::ojson items = web::ojson::array();
  for (const repository::SeatVideoSource& s : sources) {
    auto p = previews.find(s.role);
    items.push_back(SeatCameraItem(s, p == previews.end() ? nullptr : &p->second));
  }
  web::ojson lab_id = nullptr;
  if (device.lab_id) lab_id = *device.lab_id;
  c.JSON(200, web::ojson{{"seat_no", device.seat_no},
                         {"lab_id", std::move(lab_id)},
                         {"lab_name", device.lab_name},
                         {"items", std::move(items)}});
}

void Handler::UpsertVideoSources(web::Context& c) const {
  const repository::ClientDevice& device = middleware::Terminal(c);
  if (!device.seat_id) throw web::HttpError(400, "device not bound to seat");
  const int64_t seat_id = *device.seat_id;

  std::vector<VideoSourceItem> items;
  web::Binder b(c);
  std::string failure = BindItemList(b, "items", [&](web::Binder& item, size_t) {
    VideoSourceItem v;
    item.Text("role", v.role).Required().OneOf({"top", "side", "front", "microscope"});
    item.Text("source_type", v.source_type)
        .OmitEmpty()
        .OneOf({"usb", "rtsp", "nvr_channel", "desktop"});
    item.Text("rtsp_url", v.rtsp_url).MaxLen(512);
    item.Text("usb_device_key", v.usb_device_key).MaxLen(128);
    item.Text("record_owner", v.record_owner).OmitEmpty().OneOf({"terminal", "server"});
    item.Bool("enabled", v.enabled);
    items.push_back(std::move(v));
  });
  if (!failure.empty()) throw web::HttpError(400, failure);

  // The seat's stored sources, to keep the terminal off those the media server pulls.
  c.SetFailText("list camera sources failed");
  std::map<std::string, std::string> stored_owner;  // role → record owner
  for (const repository::SeatVideoSource& s :
       repository::ListSeatVideoSourcesBySeat(store, seat_id)) {
    stored_owner[s.role] = text::ToLower(text::TrimSpace(s.record_owner));
  }

  // One by one: what was saved before a refusal stays saved.
  web::ojson saved = web::ojson::array();
  for (const VideoSourceItem& in : items) {
    const std::string usb_key = text::TrimSpace(in.usb_device_key);
    const std::string rtsp_url = text::TrimSpace(in.rtsp_url);
    std::string source_type = text::TrimSpace(in.source_type);
    if (source_type.empty()) {
      source_type = usb_key.empty() ? seatcamera::kSourceRTSP : seatcamera::kSourceUSB;
    }
    std::string owner = text::TrimSpace(in.record_owner);
    if (owner.empty()) owner = seatcamera::kOwnerTerminal;
    const bool enabled = in.enabled.value_or(true);

    auto stored = stored_owner.find(in.role);
    if (owner != seatcamera::kOwnerTerminal ||
        (stored != stored_owner.end() && stored->second == seatcamera::kOwnerServer)) {
      RefuseVideoSource(403, "source owned by server", in.role);
    }
    if (!rtsp_url.empty() && !seatcamera::IsValidRTSPURL(rtsp_url)) {
      RefuseVideoSource(400, "invalid camera source configuration", in.role);
    }
    if (enabled &&
        !seatcamera::IsValidSourceConfig(in.role, source_type, rtsp_url, usb_key, owner, enabled)) {
      RefuseVideoSource(400, "invalid camera source configuration", in.role);
    }
    c.SetFailText("save video source failed");
    saved.push_back(SavedVideoSource(repository::UpsertSeatVideoSource(
        store, seat_id, in.role, source_type, rtsp_url, usb_key, owner, enabled)));
  }

  // The media server's streams follow the new sources, and the terminal reloads its own. A
  // failed reconcile is logged, not reported to the terminal: its sources are saved.
  try {
    media.ReconcileSeat(device.lab_id.value_or(0), seat_id);
  } catch (const std::exception& e) {
    log::Warn("reconcile seat streams failed",
              {{"seat_id", seat_id}, {"error", pg::ErrorMessage(e)}});
  }
  if (!text::TrimSpace(device.device_id).empty()) {
    push.SendDeviceCommand(device.device_id, web::ojson{{"command", "resync_media"}});
  }
  c.JSON(200, web::ojson{{"ok", true}, {"seat_id", seat_id}, {"items", std::move(saved)}});
}

}  // namespace orvella::features::terminals::seatmedia
