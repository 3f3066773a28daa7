#include "internal/repository/labs/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/labs/device_swap.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

class DeviceStore : public testing::StoreSuite {
 protected:
  DeviceStore() : StoreSuite({"client_devices", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"物理一室", "", "lab", "", ""}).id;
    seat1_ = UpsertSeat(store(), lab_, "1", "", "").seat.id;
    seat2_ = UpsertSeat(store(), lab_, "2", "", "").seat.id;
  }

  static DeviceRegistration Reg(const std::string& id, std::optional<int64_t> seat,
                                const std::string& hash) {
    return {id, "SN-" + id, id + " name", "windows", "1.0.0", seat, hash};
  }
  static std::string Status(const std::string& device_id) {
    return pool()
        .QueryRow("SELECT status FROM client_devices WHERE device_id = $1", device_id)[0]
        .as<std::string>();
  }
  static bool Seen(const std::string& device_id) {
    return !pool()
                .QueryRow("SELECT last_seen_at FROM client_devices WHERE device_id = $1",
                          device_id)[0]
                .is_null();
  }

  int64_t lab_ = 0, seat1_ = 0, seat2_ = 0;
};

TEST_F(DeviceStore, RegisterInsertsThenRewritesTheRow) {
  ClientDevice d = RegisterDevice(store(), Reg("term-01", seat1_, kHashA));
  EXPECT_GT(d.id, 0);
  EXPECT_EQ(d.device_id, "term-01");
  EXPECT_EQ(d.device_sn, "SN-term-01");
  EXPECT_EQ(d.device_name, "term-01 name");
  EXPECT_EQ(d.platform, "windows");
  EXPECT_EQ(d.app_version, "1.0.0");
  EXPECT_EQ(d.status, "active");
  EXPECT_EQ(d.seat_id, seat1_);
  EXPECT_EQ(d.seat_no, "01");
  EXPECT_EQ(d.lab_id, lab_);
  EXPECT_EQ(d.lab_name, "物理一室");
  EXPECT_TRUE(d.last_seen_at.has_value());
  EXPECT_EQ(d.hardware_status, "");

  DeviceWithToken t = GetDeviceWithToken(store(), "term-01");
  EXPECT_EQ(t.token_hash, kHashA);
  EXPECT_EQ(t.device.id, d.id);

  // Again without a seat: the binding stays; a displaced row becomes active.
  pool().Exec("UPDATE client_devices SET status = 'displaced'");
  DeviceRegistration again = Reg("term-01", std::nullopt, kHashB);
  again.device_sn = "UNBOUND-term-01";
  again.app_version = "";
  ClientDevice d2 = RegisterDevice(store(), again);
  EXPECT_EQ(d2.id, d.id);
  EXPECT_EQ(d2.status, "active");
  EXPECT_EQ(d2.seat_id, seat1_);
  EXPECT_EQ(d2.device_sn, "UNBOUND-term-01");
  EXPECT_EQ(d2.app_version, "");
  EXPECT_EQ(d2.registered_at, d.registered_at);
  EXPECT_EQ(GetDeviceWithToken(store(), "term-01").token_hash, kHashB);

  // With a seat: the seat is replaced.
  ClientDevice d3 = RegisterDevice(store(), Reg("term-01", seat2_, kHashA));
  EXPECT_EQ(d3.seat_no, "02");
  EXPECT_EQ(Count("client_devices"), 1);

  // Unbound from the start: no seat, no room.
  ClientDevice u = RegisterDevice(store(), Reg("term-02", std::nullopt, kHashA));
  EXPECT_FALSE(u.seat_id.has_value());
  EXPECT_EQ(u.seat_no, "");
  EXPECT_FALSE(u.lab_id.has_value());
  EXPECT_EQ(u.lab_name, "");
}

TEST_F(DeviceStore, SelectionsOfTheDeviceRowQuery) {
  ClientDevice a = RegisterDevice(store(), Reg("term-a", seat1_, kHashA));
  RegisterDevice(store(), Reg("term-b", seat1_, kHashB));
  RegisterDevice(store(), Reg("term-c", seat1_, kHashB));
  pool().Exec(
      "UPDATE client_devices SET last_seen_at = now() - interval '1 minute' WHERE device_id = "
      "'term-a'");
  pool().Exec("UPDATE client_devices SET last_seen_at = NULL WHERE device_id = 'term-b'");
  pool().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = 'term-c'");
  pool().Exec(
      "UPDATE client_devices SET hardware_status_json = '{\"camera\": {}}'"
      " WHERE device_id = 'term-a'");

  ClientDevice by_id = GetDeviceByDeviceID(store(), "term-a");
  EXPECT_EQ(by_id.id, a.id);
  EXPECT_EQ(by_id.hardware_status, R"({"camera": {}})");
  EXPECT_EQ(GetDeviceByID(store(), a.id).device_id, "term-a");
  EXPECT_THROW(GetDeviceByDeviceID(store(), "TERM-A"), NotFound);  // exact
  EXPECT_THROW(GetDeviceByID(store(), 999999), NotFound);
  EXPECT_THROW(GetDeviceWithToken(store(), "nobody"), NotFound);

  // The seat's active terminal: the one with a time before the one without; disabled never.
  EXPECT_EQ(GetActiveDeviceForSeat(store(), seat1_).device_id, "term-a");
  pool().Exec("UPDATE client_devices SET status = 'displaced' WHERE device_id = 'term-a'");
  EXPECT_EQ(GetActiveDeviceForSeat(store(), seat1_).device_id, "term-b");
  pool().Exec("UPDATE client_devices SET status = 'displaced' WHERE device_id = 'term-b'");
  EXPECT_THROW(GetActiveDeviceForSeat(store(), seat1_), NotFound);
  EXPECT_THROW(GetActiveDeviceForSeat(store(), seat2_), NotFound);
}

TEST_F(DeviceStore, HeartbeatWriteTouchesActiveRowsOnly) {
  RegisterDevice(store(), Reg("active", seat1_, kHashA));
  RegisterDevice(store(), Reg("disabled", std::nullopt, kHashA));
  RegisterDevice(store(), Reg("displaced", std::nullopt, kHashA));
  pool().Exec("UPDATE client_devices SET status = device_id, last_seen_at = NULL");
  auto beat = [&](const std::string& id, const std::string& version,
                  std::optional<std::string> hardware = std::nullopt,
                  std::optional<std::string> inventory = std::nullopt) {
    ReadDeviceHeartbeat(*SendDeviceHeartbeat(store(), id, version, hardware, inventory));
  };
  auto documents = [&](const std::string& id) {
    pg::Row r = pool().QueryRow(
        "SELECT COALESCE(hardware_status_json::text, '-'), COALESCE(system_inventory_json::text, "
        "'-')"
        " FROM client_devices WHERE device_id = $1",
        id);
    return std::make_pair(r[0].as<std::string>(), r[1].as<std::string>());
  };

  beat("active", "");
  EXPECT_TRUE(Seen("active"));
  EXPECT_EQ(GetDeviceByDeviceID(store(), "active").app_version, "1.0.0");
  beat("active", "  ");  // blank: the version stays
  EXPECT_EQ(GetDeviceByDeviceID(store(), "active").app_version, "1.0.0");
  beat("active", " 2.1.0 ", R"({"camera":{"stream_ready":true}})", "");
  EXPECT_EQ(GetDeviceByDeviceID(store(), "active").app_version, "2.1.0");
  EXPECT_EQ(documents("active"),
            std::make_pair(std::string(R"({"camera":{"stream_ready":true}})"), std::string("{}")));
  // Documents not sent stay as they are.
  beat("active", "", std::nullopt, R"({"cpu":"i5"})");
  EXPECT_EQ(documents("active"), std::make_pair(std::string(R"({"camera":{"stream_ready":true}})"),
                                                std::string(R"({"cpu":"i5"})")));

  for (const char* other : {"disabled", "displaced"}) {
    beat(other, "9.9.9", "{}", "{}");
    EXPECT_FALSE(Seen(other)) << other;
    EXPECT_EQ(GetDeviceByDeviceID(store(), other).app_version, "1.0.0");
    EXPECT_EQ(documents(other), std::make_pair(std::string("-"), std::string("-")));
  }
  EXPECT_NO_THROW(beat("nobody", "1"));
}

TEST_F(DeviceStore, StatusListAndCount) {
  ClientDevice b = RegisterDevice(store(), Reg("term-b", seat2_, kHashA));
  ClientDevice a = RegisterDevice(store(), Reg("term-a", std::nullopt, kHashA));
  RegisterDevice(store(), Reg("term-c", seat1_, kHashA));
  EXPECT_EQ(CountActiveDevices(store()), 3);

  SetDeviceStatus(store(), b.id, "disabled");
  EXPECT_EQ(Status("term-b"), "disabled");
  EXPECT_EQ(CountActiveDevices(store()), 2);
  EXPECT_THROW(SetDeviceStatus(store(), 999999, "active"), NotFound);

  std::vector<ClientDevice> all = ListDevices(store());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, b.id);  // by row ID
  EXPECT_EQ(all[0].seat_no, "02");
  EXPECT_EQ(all[0].lab_name, "物理一室");
  EXPECT_EQ(all[1].id, a.id);
  EXPECT_FALSE(all[1].seat_id.has_value());
  EXPECT_EQ(all[2].device_id, "term-c");
}

// A disabled row is never registered again, with or without a seat, until it is enabled: the
// refusal writes nothing (token, seat, status and the seats' serials stay).
TEST_F(DeviceStore, ADisabledRowIsNotRegisteredUntilEnabled) {
  const ClientDevice d = RegisterDevice(store(), Reg("term-off", seat1_, kHashA));
  SetDeviceStatus(store(), d.id, kDeviceDisabled);
  const Seat seat2 = GetSeat(store(), seat2_);
  const std::string seat2_sn = seat2.device_sn;

  EXPECT_THROW(RegisterDevice(store(), Reg("term-off", std::nullopt, kHashB)), DeviceDisabled);
  EXPECT_THROW(RegisterDeviceAtSeat(store(), Reg("term-off", seat2_, kHashB), seat2, seat1_),
               DeviceDisabled);
  const DeviceWithToken after = GetDeviceWithToken(store(), "term-off");
  EXPECT_EQ(after.device.status, "disabled");
  EXPECT_EQ(after.device.seat_id, seat1_);
  EXPECT_EQ(after.token_hash, kHashA);
  EXPECT_EQ(GetSeat(store(), seat2_).device_sn, seat2_sn);

  EnableDevice(store(), d.id);
  EXPECT_EQ(RegisterDevice(store(), Reg("term-off", std::nullopt, kHashB)).status, "active");
  EXPECT_EQ(GetDeviceWithToken(store(), "term-off").token_hash, kHashB);
}

}  // namespace
}  // namespace orvella::repository
