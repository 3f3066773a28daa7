// The batch command with a fake push channel: what is pushed to each terminal and what is counted.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/labs/terminaladmin/handler.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/testing_pusher.h"
#include "platform/redis/redis.h"
#include "platform/web/errors.h"
#include "tests/harness/suites.h"

namespace orvella::features::labs::terminaladmin {
namespace {

// A handler call on a request with a JSON body.
struct Call {
  web::Request req;
  web::Response res;
  web::Context ctx{req, res};
  explicit Call(const nlohmann::json& body) { req.body = body.dump(); }
  Call(const Call&) = delete;
};

class TerminalCommands : public testing::StoreSuite {
 protected:
  redis::Client redis_{redis::Options{}};  // presence is never read here
  online::Tracker tracker_{redis_, std::chrono::seconds(60)};
  push::CommandRecorder push_;
  Handler handler_{{.store = store(), .online = tracker_, .push = push_}};
};

TEST_F(TerminalCommands, BatchCommandPayloadsAndCounts) {
  push_.connected = {"t1", "t2"};
  const struct {
    std::string command;
    nlohmann::json message;  // null: none sent
    std::string payload;
  } cases[] = {
      {"restart", "ignored", R"({"command":"restart"})"},
      {"end_practice", nullptr, R"({"command":"end_practice"})"},
      {"shutdown_app", nullptr, R"({"command":"shutdown_app"})"},
      {"black_screen", nullptr, R"({"command":"black_screen","message":"请安静听讲"})"},
      {"black_screen", "", R"({"command":"black_screen","message":"请安静听讲"})"},
      {"black_screen", "看黑板", R"({"command":"black_screen","message":"看黑板"})"},
      {"unlock_screen", nullptr, R"({"command":"unlock_screen","message":""})"},
      {"unlock_screen", "继续", R"({"command":"unlock_screen","message":"继续"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.command + " " + tc.message.dump());
    push_.pushes.clear();
    nlohmann::json body = {{"device_ids", {"t1", "offline", "t2", "t1"}}, {"command", tc.command}};
    if (!tc.message.is_null()) body["message"] = tc.message;
    Call c(body);
    handler_.BatchCommand(c.ctx);
    EXPECT_EQ(c.res.body, R"({"ok":true,"sent":3,"total":4})");
    ASSERT_EQ(push_.pushes.size(), 4u);
    EXPECT_EQ(push_.pushes[1].device_id, "offline");
    for (const auto& p : push_.pushes) EXPECT_EQ(p.payload, tc.payload);
  }
  // An unsupported command pushes nothing.
  push_.pushes.clear();
  Call c({{"device_ids", {"t1"}}, {"command", "RESTART"}});
  EXPECT_THROW(handler_.BatchCommand(c.ctx), web::HttpError);
  EXPECT_TRUE(push_.pushes.empty());
}

}  // namespace
}  // namespace orvella::features::labs::terminaladmin
