#include <gtest/gtest.h>

#include <string>

#include "internal/repository/labs/device.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/seat_sn.h"
#include "internal/repository/labs/seat_swap.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class SeatOpsStore : public testing::StoreSuite {
 protected:
  SeatOpsStore() : StoreSuite({"client_devices", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"物理一室", "", "lab", "", ""}).id;
    seat1_ = UpsertSeat(store(), lab_, "1", "SN-1", "窗边").seat.id;
    seat2_ = UpsertSeat(store(), lab_, "2", "SN-2", "").seat.id;
  }
  static void AddDevice(const std::string& id, int64_t seat, const std::string& status) {
    pool().Exec(
        "INSERT INTO client_devices (device_id, seat_id, seat_no, status) VALUES ($1, $2, '01', "
        "$3)",
        id, seat, status);
  }
  static std::pair<std::string, bool> Row(const std::string& id) {
    pg::Row r = pool().QueryRow(
        "SELECT status, seat_id IS NULL FROM client_devices WHERE device_id = $1", id);
    return {r[0].as<std::string>(), r[1].as<bool>()};
  }

  int64_t lab_ = 0, seat1_ = 0, seat2_ = 0;
};

TEST_F(SeatOpsStore, ClearSeatSNKeepsNumberRemarkAndTerminal) {
  AddDevice("t1", seat1_, "active");
  Seat s = ClearSeatSN(store(), seat1_);
  EXPECT_EQ(s.id, seat1_);
  EXPECT_EQ(s.seat_no, "01");
  EXPECT_EQ(s.remark, "窗边");
  EXPECT_EQ(s.device_sn, "");
  EXPECT_EQ(GetSeat(store(), seat1_).device_sn, "");
  EXPECT_EQ(GetSeat(store(), seat2_).device_sn, "SN-2");
  EXPECT_EQ(Row("t1"), std::make_pair(std::string("active"), false));
  EXPECT_THROW(FindSeatBySN(store(), "SN-1"), SeatSNNotBound);
  EXPECT_THROW(ClearSeatSN(store(), 999999), NotFound);
}

TEST_F(SeatOpsStore, ReleaseDisplacesOnlyTheSeatsActiveTerminals) {
  AddDevice("a1", seat1_, "active");
  AddDevice("a2", seat1_, "active");
  AddDevice("off", seat1_, "disabled");
  AddDevice("other", seat2_, "active");
  pool().Exec("UPDATE client_devices SET token_hash = 'h-a1' WHERE device_id = 'a1'");
  std::vector<std::string> displaced = ReleaseSeatForSwap(store(), seat1_);
  std::sort(displaced.begin(), displaced.end());
  EXPECT_EQ(displaced, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(Row("a1"), std::make_pair(std::string("displaced"), true));
  EXPECT_EQ(Row("a2"), std::make_pair(std::string("displaced"), true));
  EXPECT_EQ(Row("off"), std::make_pair(std::string("disabled"), false));
  EXPECT_EQ(Row("other"), std::make_pair(std::string("active"), false));
  EXPECT_EQ(GetSeat(store(), seat1_).device_sn, "SN-1");
  EXPECT_EQ(GetDeviceWithToken(store(), "a1").token_hash, "h-a1");  // the token stays
  EXPECT_TRUE(ReleaseSeatForSwap(store(), seat1_).empty());
}

}  // namespace
}  // namespace orvella::repository
