// The camera sources of seats (seat_video_sources): per seat and camera role, where the picture
// comes from ("usb", "rtsp", "nvr_channel" or "desktop") and who records it ("terminal": the
// seat's terminal publishes it; "server": the media server pulls its RTSP address). Written by
// administrators and by the seat's terminal; the last save of a seat and role wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SeatVideoSource {
  int64_t id = 0;
  int64_t seat_id = 0;
  std::string role;
  std::string source_type;
  std::string rtsp_url;        // "" when none
  std::string usb_device_key;  // "" when none
  std::string record_owner;
  bool enabled = false;
};

// Every source of every seat of the room, enabled or not, in no fixed order.
std::vector<SeatVideoSource> ListSeatVideoSourcesByLab(Store& store, int64_t lab_id);
// The same in one read, seat by seat in the order of the room's seat list (seat number, then
// seat ID) and each seat's in role order, as ListSeatVideoSourcesBySeat gives them.
std::vector<SeatVideoSource> ListSeatVideoSourcesByLabInSeatOrder(Store& store, int64_t lab_id);
// The seat's sources, enabled or not, in text order of the role ("front", "microscope", "side",
// "top").
std::vector<SeatVideoSource> ListSeatVideoSourcesBySeat(Store& store, int64_t seat_id);
// Inserts the seat's source of a role, or overwrites type, URL, key, owner and enabled flag of
// the row the seat already has for it (keeping its ID). Values are stored as given: defaults and
// checks are the callers'. Returns the row as stored. A seat that does not exist is refused by
// the database (thrown as it is).
SeatVideoSource UpsertSeatVideoSource(Store& store, int64_t seat_id, std::string_view role,
                                      std::string_view source_type, std::string_view rtsp_url,
                                      std::string_view usb_device_key,
                                      std::string_view record_owner, bool enabled);
// Deletes one source; returns the seat it belonged to. Throws NotFound.
int64_t DeleteSeatVideoSource(Store& store, int64_t id);

}  // namespace orvella::repository
