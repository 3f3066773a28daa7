/*
 * Checks the JSON shape of the two reports without a database: key order, null against empty, and
 * the optional user_id. The records are filled by hand and converted through the public overloads.
 */
#include "internal/repository/identity/workspace_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/identity/workspace.h"

namespace orvella::repository {
namespace {

using web::ojson;

// Collects keys in iteration order, so comparing the result checks order as well as presence.
std::vector<std::string> Keys(const ojson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// success stays at its default of false, which makes this a failed attempt.
LoginEvent FailedLogin(std::optional<int64_t> user_id) {
  LoginEvent e;
  e.id = 1;
  e.user_id = user_id;
  e.username = "x";
  e.created_at = std::chrono::system_clock::now();
  return e;
}

TEST(WorkspaceReportJSON, AccessStats) {
  AccessStats s;
  s.daily_active_trend_7d = std::vector<TrendPoint>{{"2024-05-01", 3}};
  ojson j = ToJSON(s);
  // Parsing the text and writing it again must reproduce it, key order included.
  EXPECT_EQ(j.dump(), ojson::parse(j.dump()).dump());
  EXPECT_TRUE(j["role_active_share"].is_object());
  EXPECT_EQ(j.begin().key(), "active_users_7d");
  EXPECT_EQ(j["daily_active_trend_7d"].dump(), R"([{"date":"2024-05-01","count":3}])");
  // A trend that could not be read.
  EXPECT_TRUE(j["daily_active_trend_30d"].is_null());

  s.role_active_share = {{"teacher", 1}, {"unknown", 2}};
  // The source is a std::map, so roles come out sorted by name.
  EXPECT_EQ(ToJSON(s)["role_active_share"].dump(), R"({"teacher":1,"unknown":2})");
}

TEST(WorkspaceReportJSON, ExceptionReport) {
  ExceptionReport empty;
  ojson je = ToJSON(empty);
  EXPECT_TRUE(je["business_failures_7d"].is_null());
  EXPECT_TRUE(je["recent_failed_logins"].is_null());
  EXPECT_EQ(je["failed_logins_7d"], 0);

  ExceptionReport r;
  r.recent_failed_logins = {FailedLogin(std::nullopt), FailedLogin(42)};
  // Default-constructed rows are enough, since only the length and the keys are checked.
  r.business_failures_7d.resize(50);
  ojson j = ToJSON(r);
  // An absent user drops the key altogether; it is not written as null.
  EXPECT_FALSE(j["recent_failed_logins"][0].contains("user_id"));
  EXPECT_EQ(j["recent_failed_logins"][1]["user_id"], 42);
  EXPECT_EQ(Keys(j["recent_failed_logins"][1]),
            (std::vector<std::string>{"id", "user_id", "username", "success", "ip", "user_agent",
                                      "created_at"}));
  EXPECT_EQ(j["business_failures_7d"].size(), 50u);
  EXPECT_EQ(Keys(j["business_failures_7d"][0]),
            (std::vector<std::string>{"id", "kind", "summary", "detail", "created_at"}));
}

}  // namespace
}  // namespace orvella::repository
