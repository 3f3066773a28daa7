#include "internal/repository/media/seat_camera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Roles = std::vector<std::string>;

class SeatCameraStore : public testing::StoreSuite {
 protected:
  SeatCameraStore()
      : StoreSuite({"seat_video_sources", "client_devices", "seats", "labs", "experiments"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = CreateLab(store(), {"生物一室", "", "lab", "", ""}).id;
    seat_ = UpsertSeat(store(), lab_, "3", "", "").seat.id;
  }
  // An experiment with the stored requirements document (NULL when empty).
  static int64_t Experiment(const std::string& req, bool eyepiece = false) {
    return pool()
        .QueryRow(
            "INSERT INTO experiments (name, camera_requirements_json, eyepiece_enabled)"
            " VALUES ('e', NULLIF($1, '')::jsonb, $2) RETURNING id",
            req, eyepiece)[0]
        .as<int64_t>();
  }

  int64_t lab_ = 0, seat_ = 0;
};

TEST_F(SeatCameraStore, CountsRequiredRolesWithUsableSources) {
  UpsertSeatVideoSource(store(), seat_, "top", "rtsp", "rtsp://h/top", "", "server", true);
  UpsertSeatVideoSource(store(), seat_, "side", "usb", "", "k", "terminal", false);
  UpsertSeatVideoSource(store(), seat_, "front", "usb", "", "", "terminal", true);  // invalid
  UpsertSeatVideoSource(store(), seat_, "microscope", "usb", "", "m", "terminal", true);

  SeatCameraReadiness r = GetSeatCameraReadiness(store(), seat_, Experiment(""));
  EXPECT_EQ(r.seat_id, seat_);
  EXPECT_EQ(r.seat_no, "03");
  EXPECT_EQ(r.device_id, "");
  EXPECT_EQ(r.required, 2);
  EXPECT_EQ(r.configured, 1);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.missing_roles, (Roles{"side"}));

  r = GetSeatCameraReadiness(store(), seat_,
                             Experiment(R"({"required":["microscope","front","top"]})"));
  EXPECT_EQ(r.required, 3);
  EXPECT_EQ(r.configured, 2);
  EXPECT_EQ(r.missing_roles, (Roles{"front"}));

  r = GetSeatCameraReadiness(store(), seat_, Experiment(R"({"required":["top"]})"));
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(r.missing_roles.empty());
  EXPECT_EQ(r.configured, 1);
}

TEST_F(SeatCameraStore, NamesAnActiveTerminalAndRefusesUnknownRows) {
  pool().Exec(
      "INSERT INTO client_devices (device_id, seat_id, status) VALUES ('t-old', $1, 'displaced'),"
      " ('t-on', $1, 'active')",
      seat_);
  const int64_t exp = Experiment("");
  SeatCameraReadiness r = GetSeatCameraReadiness(store(), seat_, exp);
  EXPECT_EQ(r.device_id, "t-on");
  EXPECT_EQ(r.missing_roles, (Roles{"top", "side"}));
  EXPECT_THROW(GetSeatCameraReadiness(store(), 999999, exp), NotFound);
  EXPECT_THROW(GetSeatCameraReadiness(store(), seat_, 999999), NotFound);
}

}  // namespace
}  // namespace orvella::repository
