// The reply forms of rooms, seats and terminals, shared by every handler that shows them (the
// staff's rooms and terminals, the terminals' registration lists, the lesson views). Keys in the
// records' order; times RFC 3339 with fractions.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct Lab;
struct Seat;
struct ClientDevice;

nlohmann::ordered_json ToJSON(const Lab& v);
// "layout_row" and "layout_col" are left out while the seat is not placed.
nlohmann::ordered_json ToJSON(const Seat& v);
// A terminal's row: optional keys are left out when empty; "online" is always written; the token
// hash is never part of it. Stored JSON documents embedded as JSON (null when not JSON).
nlohmann::ordered_json ToJSON(const ClientDevice& v);

}  // namespace orvella::repository
