#include "internal/repository/sessions/device_swap.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository::session_swap_test {
namespace {

class SessionSeats : public testing::StoreSuite {
 protected:
  SessionSeats() : StoreSuite({"session_devices", "sessions", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"一室", "", "lab", "", ""}).id;
    s1_ = UpsertSeat(store(), lab_, "1", "", "").seat;
    s2_ = UpsertSeat(store(), lab_, "2", "", "").seat;
  }
  int64_t Session(const std::string& status) {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, $2) RETURNING id", lab_,
                  status)[0]
        .as<int64_t>();
  }
  static void Row(int64_t session, const std::string& device, std::optional<int64_t> seat,
                  const std::string& seat_no, const std::string& age = "0") {
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, updated_at)"
        " VALUES ($1, $2, $3, $4, now() - ($5 || ' minutes')::interval)",
        session, device, seat, seat_no, age);
  }
  static std::pair<std::optional<int64_t>, std::string> SeatIn(int64_t session,
                                                               const std::string& device) {
    auto r = pool().QueryRow(
        "SELECT seat_id, seat_no FROM session_devices WHERE session_id = $1 AND device_id = $2",
        session, device);
    return {r[0].is_null() ? std::nullopt : std::optional<int64_t>(r[0].as<int64_t>()),
            r[1].as<std::string>()};
  }

  int64_t lab_ = 0;
  Seat s1_, s2_;
};

TEST_F(SessionSeats, Lookups) {
  const int64_t ended = Session("ended");
  const int64_t run1 = Session("running");
  const int64_t run2 = Session("running");
  Row(ended, "t1", s1_.id, "01");
  Row(run1, "t1", s1_.id, "01", "5");
  Row(run2, "t1", s2_.id, "02", "10");
  Row(run1, "t2", s2_.id, "02", "1");

  EXPECT_EQ(GetActiveSessionForDevice(store(), "t1").device.session_id,
            run2);  // highest session ID
  EXPECT_THROW(GetActiveSessionForDevice(store(), "t9"), NotFound);
  EXPECT_EQ(ActiveSessionIDForDevice(store(), "t1"), run1);  // most recently updated row
  EXPECT_EQ(ActiveSessionIDForDevice(store(), "t9"), std::nullopt);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), s2_.id), run1);
  EXPECT_EQ(ActiveSessionIDForSeat(store(), 999999), std::nullopt);
  const auto all = ActiveSessionIDsForDevices(store(), {"t1", "t2", "t9", "a\"b,c"});
  EXPECT_EQ(all, (std::map<std::string, int64_t>{{"t1", run1}, {"t2", run1}}));
  EXPECT_TRUE(ActiveSessionIDsForDevices(store(), {}).empty());
}

TEST_F(SessionSeats, RelocationSwapsSeatsAndRebindHandsTheRowOver) {
  const int64_t run = Session("running");
  Row(run, "mover", s1_.id, "01");
  Row(run, "other", s2_.id, "02");
  RelocateDeviceInRunningSession(store(), "mover", s2_);
  EXPECT_EQ(SeatIn(run, "mover"),
            std::make_pair(std::optional<int64_t>(s2_.id), std::string("02")));
  EXPECT_EQ(SeatIn(run, "other"),
            std::make_pair(std::optional<int64_t>(s1_.id), std::string("01")));

  // Already on the seat, no running row, or no seat: nothing changes.
  RelocateDeviceInRunningSession(store(), "mover", s2_);
  RelocateDeviceInRunningSession(store(), "nobody", s1_);
  RelocateDeviceInRunningSession(store(), "mover", Seat{});
  EXPECT_EQ(SeatIn(run, "mover").first, s2_.id);

  RebindSessionDevice(store(), run, s1_.id, "newcomer");
  EXPECT_EQ(SeatIn(run, "newcomer").first, s1_.id);
  EXPECT_THROW(RebindSessionDevice(store(), run, 999999, "x"), NotFound);
}

}  // namespace
}  // namespace orvella::repository::session_swap_test
