// Seated terminals for tests of the lesson features: registered straight in the store, with the
// headers the terminal guard takes and a greeted push websocket.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {

// An active terminal `device_id`, bound to `seat_id` when given, written as registration writes
// it; its bearer token is "tok-" and the device ID.
void RegisterTerminal(pg::Pool& db, const std::string& device_id, std::optional<int64_t> seat_id);

struct SeatTerminal {
  std::string device_id;
  int64_t seat_id = 0;
};
// A new seat `seat_no` of the room with an active terminal bound to it. The terminal's device ID
// is "<prefix>-<process ID>-<seat ID>"; its bearer token is "tok-" and the device ID.
SeatTerminal AddSeatTerminal(pg::Pool& db, int64_t lab_id, const std::string& seat_no,
                             const std::string& prefix);
// The same, returning the device ID alone.
std::string RegisterSeatTerminal(pg::Pool& db, int64_t lab_id, const std::string& seat_no,
                                 const std::string& prefix);

// A new room `name` with a terminal on each seat, and a session of the given type and status
// (title: the room's name) in which every terminal takes part ("running").
struct SeatedRoom {
  int64_t lab = 0;
  int64_t session = 0;
  std::vector<std::string> devices;  // one per seat, in the order given
  std::vector<int64_t> seats;
};
SeatedRoom MakeSeatedRoom(pg::Pool& db, const std::string& name,
                          const std::vector<std::string>& seat_nos, const std::string& prefix,
                          const std::string& type = "lesson", const std::string& status = "running");
// The terminal guard's headers of a terminal registered above.
httpclient::Headers TerminalHeaders(const std::string& device_id);
// The terminal on "/api/v1/device/ws" of the server at `port`, its "connected" greeting read.
std::unique_ptr<WsClient> ConnectTerminal(uint16_t port, const std::string& device_id);

}  // namespace orvella::testing
