// Seat camera sources for administrators: the per-role editor, the camera readiness of a seat
// against an experiment, and the seat's previews. Every change to a seat's sources is followed
// by a reconcile of its streams and the "resync_media" command to its terminal.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/labs/cameras/handler.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/media/seat_camera.h"
#include "internal/services/media/push/pusher.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::labs::cameras {
namespace {

const char kInvalidSource[] = "invalid camera source configuration";

// The seat must exist: 404 "seat not found".
void RequireSourceSeat(repository::Store& store, int64_t seat_id) {
  try {
    repository::GetSeat(store, seat_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  }
}

// The body of a source's save, with its defaults filled and its texts trimmed.
struct VideoSourceRequest {
  std::string role;
  std::string source_type;
  std::string rtsp_url;
  std::string usb_device_key;
  std::string record_owner;
  std::optional<bool> enabled;
};

// False when the binding failed (answered 400).
bool BindVideoSource(web::Context& c, VideoSourceRequest& r) {
  web::Binder b(c);
  b.Text("role", r.role).Required().OneOf({"top", "side", "front", "microscope"});
  b.Text("source_type", r.source_type).OmitEmpty().OneOf({"usb", "rtsp", "nvr_channel", "desktop"});
  b.Text("rtsp_url", r.rtsp_url).MaxLen(512);
  b.Text("usb_device_key", r.usb_device_key).MaxLen(128);
  b.Text("record_owner", r.record_owner).OmitEmpty().OneOf({"terminal", "server"});
  b.Bool("enabled", r.enabled);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  if (r.source_type.empty()) {
    r.source_type = text::TrimSpace(r.usb_device_key).empty() ? seatcamera::kSourceRTSP
                                                              : seatcamera::kSourceUSB;
  }
  if (r.record_owner.empty()) {
    const bool local =
        r.source_type == seatcamera::kSourceUSB || r.source_type == seatcamera::kSourceDesktop;
    r.record_owner = local ? seatcamera::kOwnerTerminal : seatcamera::kOwnerServer;
  }
  if (!r.enabled) r.enabled = true;
  r.rtsp_url = text::TrimSpace(r.rtsp_url);
  r.usb_device_key = text::TrimSpace(r.usb_device_key);
  return true;
}

}  // namespace

void Handler::NotifySeatMediaResync(int64_t seat_id) const {
  try {
    const repository::ClientDevice d = repository::GetActiveDeviceForSeat(store, seat_id);
    if (text::TrimSpace(d.device_id).empty()) return;
    push.SendDeviceCommand(d.device_id, web::ojson{{"command", "resync_media"}});
  } catch (const repository::NotFound&) {
    // No terminal at the seat: nothing to tell.
  } catch (const std::exception& e) {
    // A failed read or an unsent command: the terminal resyncs when it reconnects.
    log::Warn("seat media resync not sent",
              {{"seat_id", seat_id}, {"error", std::string(e.what())}});
  }
}

void Handler::AfterSourcesChanged(int64_t seat_id) const {
  try {
    const repository::Seat seat = repository::GetSeat(store, seat_id);
    media.ReconcileSeat(seat.lab_id, seat.id);
  } catch (const std::exception& e) {
    // The row is saved; the orchestrator's own reconciler repairs the streams later.
    log::Warn("reconcile seat streams failed",
              {{"seat_id", seat_id}, {"error", std::string(e.what())}});
  }
  NotifySeatMediaResync(seat_id);
}

void Handler::ListVideoSources(web::Context& c) const {
  const int64_t seat_id = web::PathID(c, {.refusal = "invalid seat id"});
  RequireSourceSeat(store, seat_id);
  web::ojson items = web::ojson::array();
  for (const auto& s : repository::ListSeatVideoSourcesBySeat(store, seat_id)) {
    items.push_back(ToJSON(s));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::UpsertVideoSource(web::Context& c) const {
  const int64_t seat_id = web::PathID(c, {.refusal = "invalid seat id"});
  RequireSourceSeat(store, seat_id);
  VideoSourceRequest r;
  if (!BindVideoSource(c, r)) return;
  // An address is stored only in a form the media server can pull safely, enabled or not.
  if (!r.rtsp_url.empty() && !seatcamera::IsValidRTSPURL(r.rtsp_url)) {
    throw web::HttpError(400, kInvalidSource);
  }
  if (*r.enabled && !seatcamera::IsValidSourceConfig(r.role, r.source_type, r.rtsp_url,
                                                     r.usb_device_key, r.record_owner, true)) {
    throw web::HttpError(400, kInvalidSource);
  }
  const repository::SeatVideoSource saved =
      repository::UpsertSeatVideoSource(store, seat_id, r.role, r.source_type, r.rtsp_url,
                                        r.usb_device_key, r.record_owner, *r.enabled);
  AfterSourcesChanged(seat_id);
  c.JSON(200, ToJSON(saved));
}

void Handler::DeleteVideoSource(web::Context& c) const {
  const int64_t id = web::PathID(c);
  int64_t seat_id = 0;
  try {
    seat_id = repository::DeleteSeatVideoSource(store, id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "not found");
  }
  AfterSourcesChanged(seat_id);
  c.JSON(200, web::ojson{{"message", "deleted"}});
}

void Handler::GetSeatCameraReadiness(web::Context& c) const {
  const int64_t seat_id = web::PathID(c, {.refusal = "invalid seat id"});
  const int64_t experiment_id = web::QueryInt(c, "experiment_id").value_or(0);
  if (experiment_id <= 0) throw web::HttpError(400, "experiment_id required");
  try {
    c.JSON(200, media::ToJSON(repository::GetSeatCameraReadiness(store, seat_id, experiment_id)));
  } catch (const repository::NotFound&) {
    // An unknown seat or experiment is a failed check like any other.
    throw web::HttpError(500, "readiness check failed");
  }
}

void Handler::GetSeatPreviews(web::Context& c) const {
  const int64_t seat_id = web::PathID(c, {.refusal = "invalid seat id"});
  repository::Seat seat;
  try {
    seat = repository::GetSeat(store, seat_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  }
  web::ojson items = web::ojson::array();
  // The previews are what the media server has now: a failed reconcile or read shows fewer.
  try {
    media.ReconcileSeat(seat.lab_id, seat.id);
  } catch (const std::exception& e) {
    log::Warn("reconcile seat streams failed",
              {{"seat_id", seat.id}, {"error", std::string(e.what())}});
  }
  std::vector<SeatPreview> previews;
  try {
    previews = media.SeatPreviewsForSeat(seat.lab_id, seat.id);
  } catch (const std::exception& e) {
    log::Warn("read seat previews failed",
              {{"seat_id", seat.id}, {"error", std::string(e.what())}});
  }
  for (const SeatPreview& p : previews) items.push_back(ToJSON(p));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::labs::cameras
