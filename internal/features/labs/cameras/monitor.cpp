// The monitor wall and stream health views of a room. The views store nothing; each request
// computes them from the current rows, presence and the media server's stream list.
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/features/labs/cameras/handler.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/labs_json.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/services/media/presence/online.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::labs::cameras {

std::string MaskRTSP(std::string_view url) {
  const std::string s = text::TrimSpace(url);
  const size_t scheme = s.find("://");
  if (scheme == std::string::npos) return s;
  const size_t at = s.find('@', scheme + 3);
  if (at == std::string::npos) return s;
  return s.substr(0, scheme + 3) + "***@" + s.substr(at + 1);
}

namespace {

struct RoleHealth {
  std::string role;
  std::string source_type;
  bool configured = false;
  bool pull_ready = false;
  std::string stream_name;
  bool registered = false;
  std::string rtsp_url_hint;
};

web::ojson RoleHealthJSON(const RoleHealth& v) {
  web::ojson j = web::ojson::object();
  j["role"] = v.role;
  j["source_type"] = v.source_type;
  j["configured"] = v.configured;
  j["pull_ready"] = v.pull_ready;
  web::PutNonEmpty(j, "stream_name", v.stream_name);
  j["registered"] = v.registered;
  web::PutNonEmpty(j, "rtsp_url_hint", v.rtsp_url_hint);
  return j;
}

}  // namespace

void Handler::GetMonitorWall(web::Context& c) const {
  const int64_t lab_id = web::PathID(c, {.refusal = "invalid lab id"});
  try {
    repository::GetLab(store, lab_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
  std::string role = c.req().QueryOpt("role").value_or("top");
  if (role == "all") role = "top";

  const std::vector<repository::SeatWithDevice> seats =
      repository::ListSeatsWithDevicesByLab(store, lab_id, "");
  web::ojson items = web::ojson::array();
  for (const repository::SeatWithDevice& s : seats) {
    web::ojson j = web::ojson::object();
    j["seat_id"] = s.seat.id;
    j["seat_no"] = s.seat.seat_no;
    bool is_online = false;
    if (!s.device_id.empty()) {
      j["device_id"] = s.device_id;
      try {
        is_online = online.IsOnline(s.device_id);
      } catch (const std::exception& e) {
        log::Warn("read terminal presence failed",
                  {{"device_id", s.device_id}, {"error", std::string(e.what())}});
        is_online = false;  // presence unknown: shown offline
      }
    }
    j["online"] = is_online;
    std::vector<SeatPreview> previews;
    try {
      previews = media.SeatPreviewsForSeat(lab_id, s.seat.id);
    } catch (const std::exception& e) {
      log::Warn("seat previews failed",
                {{"lab_id", lab_id}, {"seat_id", s.seat.id}, {"error", std::string(e.what())}});
      previews.clear();  // the seat is shown without previews
    }
    if (!previews.empty()) {
      const SeatPreview* chosen = &previews.front();
      for (const SeatPreview& p : previews) {
        if (p.role == role) {
          chosen = &p;
          break;
        }
      }
      j["preview"] = ToJSON(*chosen);
      web::ojson list = web::ojson::array();
      for (const SeatPreview& p : previews) list.push_back(ToJSON(p));
      j["preview_urls"] = std::move(list);
    }
    items.push_back(std::move(j));
  }
  c.JSON(200, web::ojson{{"lab_id", lab_id}, {"role", role}, {"items", std::move(items)}});
}

void Handler::StreamHealth(web::Context& c) const {
  const int64_t lab_id = web::PathInt(c);
  repository::Lab lab;
  try {
    lab = repository::GetLab(store, lab_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "lab not found");
  }
  c.SetFailText("list seats failed");
  const std::vector<repository::Seat> seats = repository::ListSeatsByLab(store, lab_id);
  c.SetFailText("list sources failed");
  std::map<int64_t, std::vector<repository::SeatVideoSource>> by_seat;
  for (auto& s : repository::ListSeatVideoSourcesByLab(store, lab_id)) {
    by_seat[s.seat_id].push_back(std::move(s));
  }

  bool gateway_ok = true;
  std::set<std::string> registered;
  try {
    media.Ping();
  } catch (const std::exception& e) {
    log::Warn("media gateway ping failed", {{"lab_id", lab_id}, {"error", std::string(e.what())}});
    gateway_ok = false;
  }
  try {
    registered = media.ListRegisteredStreams();
  } catch (const std::exception& e) {
    log::Warn("list registered streams failed",
              {{"lab_id", lab_id}, {"error", std::string(e.what())}});
    registered.clear();
  }

  int64_t ok_seats = 0, warn_seats = 0;
  web::ojson items = web::ojson::array();
  for (const repository::Seat& seat : seats) {
    bool ok = true;
    int64_t pullable = 0;
    web::ojson roles = web::ojson::array();
    auto found = by_seat.find(seat.id);
    const bool has_sources = found != by_seat.end() && !found->second.empty();
    if (has_sources) {
      for (const repository::SeatVideoSource& src : found->second) {
        RoleHealth h;
        h.role = src.role;
        h.source_type = src.source_type;
        if (src.enabled) {
          const bool pulled = repository::IsServerPullVideoSource(src);
          h.configured = pulled || !text::TrimSpace(src.rtsp_url).empty();
          if (pulled) {
            h.pull_ready = true;
            h.stream_name = repository::StreamNameForSeat(seat.lab_id, seat.id, src.role);
            h.registered = registered.count(h.stream_name) != 0;
            h.rtsp_url_hint = MaskRTSP(src.rtsp_url);
            ++pullable;
          } else {
            ok = false;  // published by the terminal, or not usable at all
          }
        }
        roles.push_back(RoleHealthJSON(h));
      }
    }
    if (!has_sources || pullable == 0) ok = false;
    if (ok) {
      ++ok_seats;
    } else {
      ++warn_seats;
    }
    web::ojson j = web::ojson::object();
    j["seat_id"] = seat.id;
    j["seat_no"] = seat.seat_no;
    j["roles"] = std::move(roles);
    j["ok"] = ok;
    j["pullable"] = pullable;
    items.push_back(std::move(j));
  }
  c.JSON(200, web::ojson{{"lab_id", lab.id},
                         {"lab_name", lab.name},
                         {"gateway_ok", gateway_ok},
                         {"ok_seats", ok_seats},
                         {"warn_seats", warn_seats},
                         {"total_seats", static_cast<int64_t>(seats.size())},
                         {"items", std::move(items)}});
}

}  // namespace orvella::features::labs::cameras
