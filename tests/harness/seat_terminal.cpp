#include "tests/harness/seat_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/auth/auth.h"
#include "internal/repository/labs/device.h"

namespace orvella::testing {

std::string RegisterSeatTerminal(pg::Pool& db, int64_t lab_id, const std::string& seat_no,
                                 const std::string& prefix) {
  const int64_t seat =
      db.QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab_id,
                  seat_no)[0]
          .as<int64_t>();
  const std::string id = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(seat);
  repository::Store store{db};
  repository::DeviceRegistration reg;
  reg.device_id = id;
  reg.device_sn = "SN-" + id;
  reg.platform = "windows";
  reg.app_version = "1.0.0";
  reg.seat_id = seat;
  reg.token_hash = auth::HashToken("tok-" + id);
  repository::RegisterDevice(store, reg);
  return id;
}

httpclient::Headers TerminalHeaders(const std::string& device_id) {
  return {{"X-Device-ID", device_id}, {"Authorization", "Bearer tok-" + device_id}};
}

std::unique_ptr<WsClient> ConnectTerminal(uint16_t port, const std::string& device_id) {
  auto ws = std::make_unique<WsClient>();
  EXPECT_TRUE(ws->Connect(port, "/api/v1/device/ws", TerminalHeaders(device_id)));
  EXPECT_EQ(ws->ReadJSON()["type"], "connected");
  return ws;
}

}  // namespace orvella::testing
