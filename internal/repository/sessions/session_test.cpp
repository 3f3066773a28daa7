/*
 * Checks how the active session is resolved, from a terminal's device ID and from a seat ID. The
 * fixture's helpers insert labs, seats, sessions and terminal rows, and the tests mix running and
 * ended sessions so that status, age and ownership each have to be respected. The device lookup
 * throws NotFound when it finds nothing, while the seat lookup returns an empty optional.
 */
#include "internal/repository/sessions/session.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class SessionStore : public testing::StoreSuite {
 protected:
  SessionStore()
      : StoreSuite(
            {"session_devices", "sessions", "experiments", "client_devices", "seats", "labs"}) {}

  static int64_t AddLab() {
    return pool().QueryRow("INSERT INTO labs (name) VALUES ('L') RETURNING id")[0].as<int64_t>();
  }
  static int64_t AddSeat(int64_t lab, const std::string& no) {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab, no)[0]
        .as<int64_t>();
  }
  // An experiment of 0 is stored as NULL through NULLIF. The runtime mode is inserted as NULL each
  // time, which lets a test see the default that reading fills in.
  static int64_t AddSession(int64_t lab, const std::string& status, int64_t experiment = 0) {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, status, title, experiment_id, runtime_mode)"
            " VALUES ($1, $2, 'T', NULLIF($3, 0), NULL) RETURNING id",
            lab, status, experiment)[0]
        .as<int64_t>();
  }
  // A terminal's row in a session, updated `age` seconds ago.
  static void Join(int64_t session, const std::string& device, int64_t seat, int age = 0) {
    // A seat of 0 becomes NULL. The seat number is 'A1' whatever the seat, so lookups by seat have
    // to go by seat_id. An age of 60 stamps the row one minute in the past.
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, updated_at)"
        " VALUES ($1, $2, NULLIF($3, 0), 'A1', now() - make_interval(secs => $4::int))",
        session, device, seat, age);
  }
};

TEST_F(SessionStore, ActiveSessionOfADeviceIsTheNewestRunningOne) {
  const int64_t lab = AddLab();
  const int64_t seat = AddSeat(lab, "A1");
  const int64_t exp =
      pool()
          .QueryRow("INSERT INTO experiments (name) VALUES ('Optics') RETURNING id")[0]
          .as<int64_t>();
  EXPECT_THROW(GetActiveSessionForDevice(store(), "dev-1"), NotFound);

  const int64_t older = AddSession(lab, "running");
  // Inserted after the running session and joined by the same terminal, so choosing the newest
  // without looking at status would return this one.
  const int64_t ended = AddSession(lab, "ended");
  Join(older, "dev-1", seat);
  Join(ended, "dev-1", seat);
  EXPECT_EQ(GetActiveSessionForDevice(store(), "dev-1").session.id, older);

  const int64_t newer = AddSession(lab, "running", exp);
  Join(newer, "dev-1", seat);
  SessionWithDevice got = GetActiveSessionForDevice(store(), "dev-1");
  EXPECT_EQ(got.session.id, newer);
  EXPECT_EQ(got.session.experiment_id, exp);
  EXPECT_EQ(got.session.experiment_name, "Optics");
  EXPECT_EQ(got.session.runtime_mode, "experimental");  // NULL reads as the default
  EXPECT_TRUE(got.session.recording_enabled);
  EXPECT_EQ(got.device.session_id, newer);
  EXPECT_EQ(got.device.device_id, "dev-1");
  EXPECT_EQ(got.device.seat_id, seat);
  EXPECT_EQ(got.device.status, "idle");
  EXPECT_FALSE(got.device.exam_personal_timing);

  // Another terminal's sessions are not this one's.
  EXPECT_THROW(GetActiveSessionForDevice(store(), "dev-2"), NotFound);
}

TEST_F(SessionStore, ActiveSessionOfASeatIsTheOneWhoseRowChangedLast) {
  const int64_t lab = AddLab();
  const int64_t seat = AddSeat(lab, "A1");
  const int64_t other_seat = AddSeat(lab, "A2");
  EXPECT_EQ(ActiveSessionIDForSeat(store(), seat), std::nullopt);

  const int64_t a = AddSession(lab, "running");
  const int64_t b = AddSession(lab, "running");
  const int64_t gone = AddSession(lab, "ended");
  // Session a wins with a row 5 seconds old against b's 60, though b was created later; the ended
  // session's row is fresher than both but does not count.
  Join(a, "dev-1", seat, 5);
  Join(b, "dev-2", seat, 60);
  Join(gone, "dev-3", seat, 0);
  // This gives b a fresh row on the other seat, which must not make b win for the first seat.
  Join(b, "dev-4", other_seat, 0);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), seat), a);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), other_seat), b);
}

}  // namespace
}  // namespace orvella::repository
