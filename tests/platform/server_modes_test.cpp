// The composition root in both modes: the server starts with every service set, says once which
// subsystems are off, answers its core rows, keeps the terminal rows behind the terminal guard in
// their refusal forms and serves the blocks of its own mode only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The subsystems not built yet, each logged "feature off" once at start.
const char* const kFeaturesOff[] = {"AI grading", "answer-card recognition"};

// How often the log says the feature is off.
int FeatureOffLines(const std::string& log, const std::string& feature) {
  int n = 0;
  size_t at = 0;
  const std::string needle = "\"feature\":\"" + feature + "\"";
  while ((at = log.find(needle, at)) != std::string::npos) {
    const size_t line = log.rfind('\n', at) + 1;
    if (log.find("\"msg\":\"feature off\"", line) < log.find('\n', at)) ++n;
    at += needle.size();
  }
  return n;
}

// What both modes answer: the core rows, and the terminal rows that are in both modes behind the
// terminal guard in their forms.
void ExpectCommonRows(TestServer& srv, const std::string& mode) {
  HttpResult info = srv.Get("/api/v1/info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.Json()["mode"], mode);
  // Health asks every store within three seconds: a store slowed by the other tests of a loaded
  // machine may answer 503 once, so the check is asked again for a while.
  int health = 0;
  for (int i = 0; i < 10 && health != 200; ++i) health = srv.Get("/api/v1/health").status;
  EXPECT_EQ(health, 200);
  for (const char* feature : kFeaturesOff) {
    EXPECT_EQ(FeatureOffLines(srv.Log(), feature), 1) << feature << "\n" << srv.Log();
  }
  // Candidate photos are served by the object store's photo service.
  EXPECT_EQ(FeatureOffLines(srv.Log(), "candidate photos"), 0);
  // The exam timers run (AutoEnd).
  EXPECT_EQ(FeatureOffLines(srv.Log(), "exam timer"), 0);
  // The periodic pull stores oversight publications through the oversight store.
  EXPECT_EQ(FeatureOffLines(srv.Log(), "oversight publications"), 0);

  const httpclient::Headers stranger = {{"X-Device-ID", "nobody"}, {"Authorization", "Bearer t"}};
  const struct {
    std::string method, path;
    httpclient::Headers headers;
    int status;
    std::string error;
  } cases[] = {
      // Practice papers: the strict form reads, the usual form writes.
      {"GET", "/api/v1/device/practice-papers", {}, 401, "missing device credentials"},
      {"GET", "/api/v1/device/practice-papers", stranger, 401, "not_registered"},
      {"POST", "/api/v1/device/practice-papers", stranger, 403, "not_registered"},
      // The upload routes' own form.
      {"POST", "/api/v1/device/upload/init", {}, 401, "missing device credentials"},
      {"POST", "/api/v1/device/submissions/finish", stranger, 401, "not_registered"},
  };
  for (const auto& c : cases) {
    HttpResult r = srv.Do(c.method, c.path, "{}", c.headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    EXPECT_EQ(r.body, json({{"error", c.error}}).dump()) << c.path;
  }
}

class SchoolServer : public ServerSuite {};

TEST_F(SchoolServer, StartsAndAnswersWithItsBlocks) {
  ExpectCommonRows(Srv(), "school");
  // The terminal rows of a school: the usual and token forms, and the open rows.
  const httpclient::Headers stranger = {{"X-Device-ID", "nobody"}, {"Authorization", "Bearer t"}};
  HttpResult r = Get("/api/v1/device/session", stranger);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "not_registered");
  r = Send("POST", "/api/v1/device/heartbeat", json::object(), stranger);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "not_registered");
  r = Get("/api/v1/device/file-dispatch/run-whitelist", {});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Json()["extensions"].is_array());
  // The staff blocks of a school.
  EXPECT_EQ(Get("/api/v1/labs").status, 200);
  EXPECT_EQ(Get("/api/v1/lessons").status, 200);
  EXPECT_EQ(Get("/api/v1/upper/templates/publications").status, 404);
}

class UpperServer : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(UpperServer, StartsAndAnswersWithItsBlocks) {
  ExpectCommonRows(Srv(), "upper");
  EXPECT_EQ(Get("/api/v1/upper/templates/publications").status, 200);
  EXPECT_EQ(Get("/api/v1/experiments").status, 200);
  // A school's rows are not served.
  EXPECT_EQ(Get("/api/v1/labs").status, 404);
  EXPECT_EQ(Get("/api/v1/device/session", {}).status, 404);
}

}  // namespace
}  // namespace orvella::testing
