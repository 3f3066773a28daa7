// The database pool as requests see it: the I/O loops share the pool's connections, so a request
// waits for one only while none is idle anywhere.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/harness/testserver.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

TEST(DatabasePool, ConcurrentLoginsOnMoreLoopsThanConnectionsAreAllServed) {
  constexpr int kLogins = 12;
  TestServerOptions opts;
  // More loops than connections: the logins' connections land on loops of their own, most of
  // which cannot open a database connection without going past the pool's size.
  opts.server_yaml = "  io_threads: " + std::to_string(kLogins) + "\n";
  opts.postgres_yaml = "  max_conns: 8\n";
  TestServer srv(opts);
  srv.CompleteSetup();
  for (int i = 0; i < kLogins; ++i) {
    srv.SeedUser("pool_login_" + std::to_string(i), "Pool-pass-1", "teacher");
  }

  // Twice: the first round opens the pool's connections, the second finds them all idle, spread
  // over the loops that opened them.
  for (int round = 1; round <= 2; ++round) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<HttpResult>> logins;
    for (int i = 0; i < kLogins; ++i) {
      logins.push_back(std::async(std::launch::async, [&srv, start, i] {
        start.wait();
        return srv.PostJSON(
            "/api/v1/auth/login",
            json{{"username", "pool_login_" + std::to_string(i)}, {"password", "Pool-pass-1"}});
      }));
    }
    go.set_value();
    for (int i = 0; i < kLogins; ++i) {
      HttpResult r = logins[i].get();
      EXPECT_EQ(r.status, 200) << "round " << round << ", login " << i << ": " << r.body;
    }
  }
  srv.Stop();
}

}  // namespace
}  // namespace orvella::testing
