// Client install reports over HTTP, before the site's setup: the checks, the registry row, the
// limit per client address, and the device-figure pushes they start, coalesced while an upper
// node is slow to answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/json_service.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kInstall[] = "/api/v1/client/install";

// An upper node that takes two seconds over every request; it counts the device-figure pushes.
struct SlowUpper {
  std::atomic<int> device_pushes{0};
  ScriptedJSONService svc{[this](const ScriptedJSONService::Received& got) {
    if (got.body.find("device.stats") != std::string::npos) ++device_pushes;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return std::pair<int, std::string>(200, R"({"ok":true})");
  }};
};

class ClientInstall : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    upper_ = new SlowUpper();
    StartServer({.extra_yaml = "sync:\n  enabled: true\n  upper_url: \"" + upper_->svc.BaseURL() +
                               "\"\n  school_code: \"SCH-CI\"\n  sync_token: \"ci-token\"\n"},
                /*complete_setup=*/false);
  }
  static void TearDownTestSuite() {
    StopServer();
    delete upper_;
    upper_ = nullptr;
  }

 protected:
  static HttpResult Report(const json& body) { return Post(kInstall, body, {}); }
  static inline SlowUpper* upper_ = nullptr;
};

TEST_F(ClientInstall, RecordsChecksLimitsAndCoalescesTheFigures) {
  // Before setup; no kind is an own device's.
  HttpResult r =
      Report({{"install_id", " inst-001 "}, {"platform", "android"}, {"app_version", "1.0"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  auto row = [](const std::string& id) {
    return Db().QueryRow(
        "SELECT kind, platform, app_version, status FROM student_installs"
        " WHERE install_id = $1",
        id);
  };
  EXPECT_EQ(row("inst-001")[0].as<std::string>(), "byod");
  // Reported again as a laboratory terminal: the kind stays, the rest is new.
  ASSERT_EQ(Report({{"install_id", "inst-001"},
                    {"platform", "windows"},
                    {"app_version", "1.1"},
                    {"kind", "lab"}})
                .status,
            200);
  auto again = row("inst-001");
  EXPECT_EQ(again[0].as<std::string>(), "byod");
  EXPECT_EQ(again[1].as<std::string>(), "windows");
  EXPECT_EQ(again[2].as<std::string>(), "1.1");
  EXPECT_EQ(again[3].as<std::string>(), "active");
  ASSERT_EQ(Report({{"install_id", "lab-01"}, {"kind", "lab"}}).status, 200);
  EXPECT_EQ(row("lab-01")[0].as<std::string>(), "lab");

  struct Refusal {
    json body;
    std::string tag;
  };
  const std::vector<Refusal> refusals = {
      {{{"install_id", "ab"}}, "min"},
      {{{"install_id", std::string(129, 'x')}}, "max"},
      {{{"install_id", "inst-002"}, {"kind", "tablet"}}, "oneof"},
      {{{"install_id", "inst-002"}, {"platform", std::string(33, 'p')}}, "max"},
      {json::object(), "required"},
  };
  for (const Refusal& f : refusals) {
    r = Report(f.body);
    EXPECT_EQ(r.status, 400) << f.body.dump();
    EXPECT_NE(Err(r).find("'" + f.tag + "'"), std::string::npos) << r.body;
  }
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM student_installs")[0].as<int64_t>(), 2);

  // The rest of this address's minute; the figures' pushes wait on the slow upper node.
  int sent = 3 + static_cast<int>(refusals.size());
  while (sent < 60) {
    ASSERT_EQ(Report({{"install_id", "burst-" + std::to_string(sent)}}).status, 200) << sent;
    ++sent;
  }
  r = Report({{"install_id", "burst-61"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, R"({"error":"rate_limited"})");

  // One push running and one waiting, whatever the number of reports behind them.
  ASSERT_TRUE(Await([] { return upper_->device_pushes.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_GE(upper_->device_pushes.load(), 1);
  EXPECT_LE(upper_->device_pushes.load(), 2);
}

}  // namespace
}  // namespace orvella::testing
