// The registration core with fake services: what is pushed to terminals and what the node
// synchronisation is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/terminals/registration/handler.h"
#include "internal/middleware/teacher_check.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/services/exams/timer/testing_reports.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/testing_pusher.h"
#include "platform/crypto/crypto.h"
#include "platform/jwt/jwt.h"
#include "platform/redis/redis.h"
#include "tests/harness/suites.h"

namespace orvella::features::terminals::registration::register_test {
namespace {

class FakeSync : public nodesync::StubReports {
 public:
  void NotifyDeviceStatsChanged() override { ++calls; }
  int calls = 0;
};

// A handler call on a request with a JSON body.
struct Call {
  web::Request req;
  web::Response res;
  web::Context ctx{req, res};
  explicit Call(const nlohmann::json& body) { req.body = body.dump(); }
  Call(const Call&) = delete;
  nlohmann::json Reply() const { return nlohmann::json::parse(res.body); }
};

redis::Options TestRedis() {
  redis::Options o;
  const char* addr = std::getenv("ORVELLA_TEST_REDIS_ADDR");
  o.addr = addr && *addr ? addr : "127.0.0.1:6381";
  return o;
}

// The key this suite's fake cloud signs terminal tokens with.
const std::string kCloudKey = "reg-cloud-key";

class Pushes : public testing::StoreSuite {
 protected:
  Pushes() : StoreSuite({"client_devices", "seats", "labs", "student_installs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = repository::CreateLab(store(), {"一室", "", "lab", "", ""}).id;
    repository::UpsertSeat(store(), lab_, "1", "SN-1", "");
  }
  void TearDown() override {
    for (const std::string& id : ids_) redis_.Del(online::OnlineKey(id));
  }
  std::string Dev(const std::string& name) {
    ids_.push_back("unit-" + std::to_string(getpid()) + "-" + name);
    return ids_.back();
  }
  // Register-by-seat at seat 1.
  // A takeover comes with a teacher's credentials.
  int BySeat(const std::string& device, bool takeover) {
    nlohmann::json body{{"device_id", device},
                        {"lab_id", lab_},
                        {"seat_no", "1"},
                        {"platform", "w"},
                        {"takeover", takeover}};
    if (takeover) {
      pool().Exec(
          "INSERT INTO users (username, password_hash, display_name, role, is_active)"
          " VALUES ('unit_teacher', $1, 'T', 'teacher', TRUE) ON CONFLICT (username) DO NOTHING",
          crypto::HashPassword("unit-pass-1", 4));
      body["teacher_username"] = "unit_teacher";
      body["teacher_password"] = "unit-pass-1";
    }
    Call c(body);
    try {
      handler_.RegisterBySeat(c.ctx);
    } catch (const web::HttpError& e) {
      return e.status();
    }
    return c.res.status;
  }

  redis::Client redis_{TestRedis()};
  online::Tracker tracker_{redis_, std::chrono::seconds(60)};
  push::CommandRecorder push_;
  FakeSync sync_;
  middleware::TeacherCheck teacher_check_{store()};
  // The handler with this suite's presence, push and node synchronisation.
  Handler handler_{{.store = store(),
                    .online = tracker_,
                    .sync = sync_,
                    .push = push_,
                    .teacher_check = teacher_check_,
                    .cloud_token_secret = kCloudKey}};
  int64_t lab_ = 0;
  std::vector<std::string> ids_;
};

TEST_F(Pushes, ATakeoverEndsTheFormerHoldersPracticeOnlyWhenItIsOnline) {
  const std::string a = Dev("a"), b = Dev("b"), c = Dev("c");
  ASSERT_EQ(BySeat(a, false), 200);
  EXPECT_EQ(sync_.calls, 1);  // every registration tells the node synchronisation
  EXPECT_TRUE(push_.pushes.empty());

  // Online (registration marked it): told to end its practice.
  ASSERT_EQ(BySeat(b, true), 200);
  ASSERT_EQ(push_.pushes.size(), 1u);
  EXPECT_EQ(push_.pushes[0].device_id, a);
  EXPECT_EQ(push_.pushes[0].payload, R"({"command":"end_practice"})");

  // Offline: displaced all the same, told nothing.
  tracker_.MarkOffline(b);
  ASSERT_EQ(BySeat(c, true), 200);
  EXPECT_EQ(push_.pushes.size(), 1u);
  EXPECT_EQ(repository::GetDeviceByDeviceID(store(), b).status, "displaced");
  EXPECT_EQ(sync_.calls, 3);

  // Refused (409, or a disabled newcomer): nothing pushed, nothing told.
  EXPECT_EQ(BySeat(Dev("d"), false), 409);
  pool().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", a);
  EXPECT_EQ(BySeat(a, true), 403);
  EXPECT_EQ(push_.pushes.size(), 1u);
  EXPECT_EQ(sync_.calls, 3);
  EXPECT_EQ(repository::GetDeviceByDeviceID(store(), c).status, "active");
}

// An active terminal registers again with a token the maker's cloud issued for its device ID.
TEST_F(Pushes, ACloudIssuedTokenRegistersAnActiveTerminalAgain) {
  auto cloud = [](const std::string& subject) {
    nlohmann::ordered_json payload = {{"typ", "orvella_device"}};
    jwt::RegisteredClaims claims;
    claims.subject = subject;
    claims.expires_at =
        jwt::ToNumericDate(std::chrono::system_clock::now() + std::chrono::hours(1));
    jwt::WriteRegisteredClaims(claims, payload);
    return jwt::SignHS256(payload, kCloudKey);
  };
  auto connect = [&](const std::string& device, const std::string& token) {
    Call c({{"device_id", device}, {"platform", "w"}});
    c.req.headers.Add("Authorization", "Bearer " + token);
    try {
      handler_.Connect(c.ctx);
    } catch (const web::HttpError& e) {
      return std::to_string(e.status()) + " " + e.body();
    }
    return std::to_string(c.res.status);
  };
  const std::string dev = Dev("cloud");
  EXPECT_EQ(connect(dev, "anything"), "200");  // a first registration is open
  EXPECT_EQ(connect(dev, cloud(dev + "x")), R"(401 {"error":"invalid_token"})");
  EXPECT_EQ(connect(dev, cloud(dev)), "200");
}

}  // namespace
}  // namespace orvella::features::terminals::registration::register_test
