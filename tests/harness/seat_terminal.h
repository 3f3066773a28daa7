// Seated terminals for tests of the lesson features: registered straight in the store, with the
// headers the terminal guard takes and a greeted push websocket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {

// A new seat `seat_no` of the room with an active terminal bound to it; returns the terminal's
// device ID, "<prefix>-<process ID>-<seat ID>". Its bearer token is "tok-" and the device ID.
std::string RegisterSeatTerminal(pg::Pool& db, int64_t lab_id, const std::string& seat_no,
                                 const std::string& prefix);
// The terminal guard's headers of a terminal registered above.
httpclient::Headers TerminalHeaders(const std::string& device_id);
// The terminal on "/api/v1/device/ws" of the server at `port`, its "connected" greeting read.
std::unique_ptr<WsClient> ConnectTerminal(uint16_t port, const std::string& device_id);

}  // namespace orvella::testing
