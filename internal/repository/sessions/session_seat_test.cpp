/*
 * Checks two lookups against real rows: the seat behind a seat number within one session, and the
 * running session a seat belongs to. Each test inserts its own lab, seats, sessions and terminal
 * rows, then compares the lookup with the IDs the inserts returned.
 */
#include "internal/repository/sessions/session_seat.h"

#include <gtest/gtest.h>

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class SessionSeatStore : public testing::StoreSuite {
 protected:
  SessionSeatStore() : StoreSuite({"session_devices", "sessions", "seats", "labs"}) {}
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
};

TEST_F(SessionSeatStore, SeatNumbersMatchAsStored) {
  const int64_t lab = Id("INSERT INTO labs (name) VALUES ('L') RETURNING id");
  const int64_t seat =
      pool()
          .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '07') RETURNING id", lab)[0]
          .as<int64_t>();
  const int64_t s = pool()
                        .QueryRow("INSERT INTO sessions (lab_id) VALUES ($1) RETURNING id", lab)[0]
                        .as<int64_t>();
  // The first row carries number '08' but no seat, so a search for "08" meets a matching number
  // and still has to throw.
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no) VALUES"
      " ($1, 'd-none', NULL, '08'), ($1, 'd-07', $2, '07')",
      s, seat);
  EXPECT_EQ(SeatIDBySessionAndSeatNo(store(), s, "07"), seat);
  // Numbers compare as text: "7" and "07" would be equal only as integers.
  EXPECT_THROW(SeatIDBySessionAndSeatNo(store(), s, "7"), NotFound);
  EXPECT_THROW(SeatIDBySessionAndSeatNo(store(), s, "08"), NotFound);  // row without seat
  // The right number under another session ID must not find this session's row.
  EXPECT_THROW(SeatIDBySessionAndSeatNo(store(), s + 1, "07"), NotFound);
}

// A seat in two running sessions (its terminal moved while both ran): the row updated last wins.
TEST_F(SessionSeatStore, ActiveSessionOfASeatIsTheLastUpdatedRunningRow) {
  const int64_t lab = Id("INSERT INTO labs (name) VALUES ('L') RETURNING id");
  const int64_t seat =
      pool()
          .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '01') RETURNING id", lab)[0]
          .as<int64_t>();
  auto session = [&](const char* status) {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, $2) RETURNING id", lab,
                  std::string(status))[0]
        .as<int64_t>();
  };
  const int64_t a = session("running");
  const int64_t b = session("running");
  const int64_t done = session("finished");
  // The finished session has the freshest row, so a lookup that ignored status would return it. Of
  // the running two, a's row is one minute old and b's two, so a wins although b was inserted
  // later.
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, updated_at)"
      " VALUES ($1, 'x', $4, '01', now() - interval '1 minute'),"
      "        ($2, 'y', $4, '01', now() - interval '2 minute'),"
      "        ($3, 'z', $4, '01', now())",
      a, b, done, seat);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), seat), a);
  // Renewing b's row alone turns the answer from a to b; no session changes its status.
  pool().Exec("UPDATE session_devices SET updated_at = now() WHERE session_id = $1", b);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), seat), b);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), seat + 1), std::nullopt);
}

}  // namespace
}  // namespace orvella::repository
