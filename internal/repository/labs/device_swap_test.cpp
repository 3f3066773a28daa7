/*
 * Tests seat binding against a real store and the camera check on plain JSON texts. The fixture
 * creates one room with two seats, inserts terminals by direct SQL and reads statuses, seats and
 * serials back after each operation. The binding tests cover displacement, rollback and enabling;
 * the camera test is a table of inputs and expected answers.
 */
#include "internal/repository/labs/device_swap.h"
#include "internal/repository/labs/device_telemetry.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository::device_swap_test {
namespace {

class SeatBinding : public testing::StoreSuite {
 protected:
  SeatBinding() : StoreSuite({"client_devices", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"一室", "", "lab", "", ""}).id;
    // The seats differ on purpose: the first has a serial that can be lost or collide, the second
    // has none.
    s1_ = UpsertSeat(store(), lab_, "1", "SN-1", "备注").seat;
    s2_ = UpsertSeat(store(), lab_, "2", "", "").seat;
  }
  // Writes the row directly, past the binding rules, so a test can start from states such as an
  // active and a disabled terminal on one seat. The token hash is derived from the ID: "mover"
  // gets "h-mover".
  static void Insert(const std::string& device, std::optional<int64_t> seat,
                     const std::string& status = "active") {
    pool().Exec(
        "INSERT INTO client_devices (device_id, seat_id, status, token_hash)"
        " VALUES ($1, $2, $3, 'h-' || $1)",
        device, seat, status);
  }
  static std::string Status(const std::string& device) {
    return pool()
        .QueryRow("SELECT status FROM client_devices WHERE device_id = $1", device)[0]
        .as<std::string>();
  }
  static std::optional<int64_t> SeatOf(const std::string& device) {
    auto r = pool().QueryRow("SELECT seat_id FROM client_devices WHERE device_id = $1", device);
    if (r[0].is_null()) return std::nullopt;
    return r[0].as<int64_t>();
  }
  // Reads the seat again, because `s1_` and `s2_` remain as they were in SetUp.
  static std::string SN(int64_t seat) { return GetSeat(store(), seat).device_sn; }

  int64_t lab_ = 0;
  Seat s1_, s2_;
};

TEST_F(SeatBinding, BindsDisplacesAndKeepsSerialsInStep) {
  Insert("mover", s1_.id);
  Insert("holder", s2_.id);
  Insert("holder-disabled", s2_.id, "disabled");
  // The blank serial falls back to the one in `s2_`, which is empty too.
  BindDeviceToExistingSeat(store(), "mover", "  ", s2_, s1_.id);
  EXPECT_EQ(SeatOf("mover"), s2_.id);
  EXPECT_EQ(Status("holder"), "displaced");
  EXPECT_FALSE(SeatOf("holder"));
  EXPECT_EQ(Status("holder-disabled"), "disabled");  // only active terminals are displaced
  EXPECT_EQ(SeatOf("holder-disabled"), s2_.id);
  EXPECT_EQ(SN(s2_.id), "");  // an empty serial keeps the seat's own
  EXPECT_EQ(SN(s1_.id), "");  // the seat left behind loses its serial

  // Previous and new seat are the same here, so the clearing step must be skipped or the serial
  // just written would be lost. The spaces around it check the trimming.
  BindDeviceToExistingSeat(store(), "mover", " SEAT-02 ", s2_, s2_.id);
  EXPECT_EQ(SN(s2_.id), "SEAT-02");

  // Two refusals made before any statement runs: a blank device ID with a real seat, then a real
  // device ID with a default seat.
  for (const auto& [device, seat] :
       {std::pair<std::string, Seat>{" ", s1_}, std::pair<std::string, Seat>{"mover", Seat{}}}) {
    EXPECT_THROW(BindDeviceToExistingSeat(store(), device, "x", seat, std::nullopt),
                 BindSeatFailed);
  }
  Seat gone = s1_;
  // An ID above 0 passes the first check, so this refusal comes from the lock step, which finds no
  // such row.
  gone.id = 999999;
  EXPECT_THROW(BindDeviceToExistingSeat(store(), "mover", "x", gone, std::nullopt), BindSeatFailed);
  EXPECT_EQ(SeatOf("mover"), s2_.id);
}

TEST_F(SeatBinding, AFailedBindingWritesNothing) {
  Insert("holder", s2_.id);
  // The serial belongs to another seat: the binding fails inside the transaction.
  DeviceRegistration reg{"newcomer", "SN-1", "n", "w", "", s2_.id, std::string(64, 'a')};
  // The seat's serial is written after the newcomer's row and after the displacement. One
  // remaining row and a holder that is still active therefore show that both earlier writes were
  // rolled back.
  EXPECT_THROW(RegisterDeviceAtSeat(store(), reg, s2_, std::nullopt), BindSeatFailed);
  EXPECT_EQ(Count("client_devices"), 1);
  EXPECT_EQ(Status("holder"), "active");
  EXPECT_EQ(SN(s2_.id), "");

  // The same registration with a free serial goes through, which ties the failure above to the
  // serial alone.
  reg.device_sn = "SEAT-02";
  RegisterDeviceAtSeat(store(), reg, s2_, std::nullopt);
  EXPECT_EQ(Status("holder"), "displaced");
  ClientDevice d = GetDeviceByDeviceID(store(), "newcomer");
  EXPECT_EQ(d.seat_id, s2_.id);
  EXPECT_EQ(d.device_sn, "SEAT-02");
  EXPECT_EQ(GetDeviceWithToken(store(), "newcomer").token_hash, std::string(64, 'a'));
}

TEST_F(SeatBinding, EnableKeepsOneActiveTerminalPerSeat) {
  Insert("off", s1_.id, "disabled");
  EnableDevice(store(), GetDeviceByDeviceID(store(), "off").id);
  EXPECT_EQ(Status("off"), "active");
  EXPECT_EQ(SeatOf("off"), s1_.id);

  // "off" is active on the first seat by now, so "off2" must come back without a seat, and "off"
  // must not be moved.
  Insert("off2", s1_.id, "disabled");
  EnableDevice(store(), GetDeviceByDeviceID(store(), "off2").id);
  EXPECT_EQ(Status("off2"), "active");
  EXPECT_FALSE(SeatOf("off2"));
  EXPECT_EQ(SeatOf("off"), s1_.id);

  EXPECT_THROW(EnableDevice(store(), 999999), NotFound);
}

TEST(DeviceStreamingFromHardware, AnyCameraWithAReadyStream) {
  // Empty, malformed and non-object texts count as not streaming. The flag must be the JSON value
  // true, so the string "true" and the number 1 fail, and one ready camera is enough even if
  // another is not. The last case expects a ready stream under "camera_back" to be ignored, so the
  // key matters as well as the flag.
  const struct {
    const char* json;
    bool want;
  } cases[] = {
      {"", false},
      {"null", false},
      {"[]", false},
      {"not json", false},
      {R"({})", false},
      {R"({"camera_top":{"stream_ready":true}})", true},
      {R"({"camera_top":{"stream_ready":false},"camera":{"stream_ready":true}})", true},
      {R"({"camera_side":{"stream_ready":"true"}})", false},
      {R"({"camera_front":{"stream_ready":1}})", false},
      {R"({"camera_microscope":true})", false},
      {R"({"camera_microscope":{"stream_ready":true}})", true},
      {R"({"camera_back":{"stream_ready":true}})", false},
  };
  // Appending the JSON text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(DeviceStreamingFromHardware(c.json), c.want) << c.json;
}

}  // namespace
}  // namespace orvella::repository::device_swap_test
