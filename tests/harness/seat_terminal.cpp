/*
 * Writes labs, seats, sessions and terminals into the database and gives tests what they need to
 * act as those terminals. The helpers build on one another: a room adds its seats, a seat
 * registers its terminal, and the terminal's token follows from its device ID. Headers and
 * websocket connections can therefore be made from the device ID alone, but the server accepts
 * them only once the terminal is registered.
 */
#include "tests/harness/seat_terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/auth/auth.h"
#include "internal/repository/labs/device.h"

namespace orvella::testing {

void RegisterTerminal(pg::Pool& db, const std::string& device_id, std::optional<int64_t> seat_id) {
  repository::Store store{db};
  repository::DeviceRegistration reg;
  reg.device_id = device_id;
  reg.device_sn = "SN-" + device_id;
  reg.platform = "windows";
  reg.app_version = "1.0.0";
  reg.seat_id = seat_id;
  // Only the hash is stored; the plain token must stay the one TerminalHeaders sends.
  reg.token_hash = auth::HashToken("tok-" + device_id);
  repository::RegisterDevice(store, reg);
}

SeatTerminal AddSeatTerminal(pg::Pool& db, int64_t lab_id, const std::string& seat_no,
                             const std::string& prefix) {
  // The seat is inserted first, because its generated ID becomes part of the device ID.
  const int64_t seat =
      db.QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab_id,
                  seat_no)[0]
          .as<int64_t>();
  // Prefix "quiz", process 4321 and seat 17 give "quiz-4321-17"; the process ID keeps test
  // processes apart that use the same prefix.
  const std::string id = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(seat);
  RegisterTerminal(db, id, seat);
  return {id, seat};
}

std::string RegisterSeatTerminal(pg::Pool& db, int64_t lab_id, const std::string& seat_no,
                                 const std::string& prefix) {
  return AddSeatTerminal(db, lab_id, seat_no, prefix).device_id;
}

SeatedRoom MakeSeatedRoom(pg::Pool& db, const std::string& name,
                          const std::vector<std::string>& seat_nos, const std::string& prefix,
                          const std::string& type, const std::string& status) {
  SeatedRoom r;
  r.lab = db.QueryRow("INSERT INTO labs (name) VALUES ($1) RETURNING id", name)[0].as<int64_t>();
  r.session = db.QueryRow("INSERT INTO sessions (lab_id, session_type, status, title)"
                          " VALUES ($1, $2, $3, $4) RETURNING id",
                          r.lab, type, status, name)[0]
                  .as<int64_t>();
  for (const std::string& no : seat_nos) {
    const SeatTerminal t = AddSeatTerminal(db, r.lab, no, prefix);
    // The participant row is always "running", whatever status the session itself was given.
    db.Exec("INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
            " VALUES ($1, $2, $3, $4, 'running')",
            r.session, t.device_id, t.seat_id, no);
    // Both lists grow together, so devices[i] sits at seats[i].
    r.devices.push_back(t.device_id);
    r.seats.push_back(t.seat_id);
  }
  return r;
}

httpclient::Headers TerminalHeaders(const std::string& device_id) {
  return {{"X-Device-ID", device_id}, {"Authorization", "Bearer tok-" + device_id}};
}

std::unique_ptr<WsClient> ConnectTerminal(uint16_t port, const std::string& device_id) {
  auto ws = std::make_unique<WsClient>();
  // EXPECT rather than ASSERT, as a function that returns a value cannot use ASSERT; after a
  // failed connection the caller still gets the object.
  EXPECT_TRUE(ws->Connect(port, "/api/v1/device/ws", TerminalHeaders(device_id)));
  // Reading the greeting here leaves the first pushed message as the next one the test reads.
  EXPECT_EQ(ws->ReadJSON()["type"], "connected");
  return ws;
}

}  // namespace orvella::testing
