#include "internal/features/identity/workspace/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/identity/workspace.h"
#include "pkg/text/text.h"

namespace orvella::features::identity::workspace {
namespace {

using web::ojson;

std::vector<std::string> Keys(const ojson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(WorkspaceJSON, MessageKeysInRecordOrder) {
  repository::UserMessage m;
  m.id = 5;
  m.user_id = 2;
  m.title = "标题";
  m.created_at = std::chrono::system_clock::now();
  ojson j = ToJSON(m);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"id", "user_id", "category", "title", "body", "link",
                                               "is_read", "created_at"}));
  EXPECT_EQ(j["title"], "标题");
  EXPECT_EQ(j["is_read"], false);
  EXPECT_TRUE(text::TryParseRFC3339(j["created_at"].get<std::string>()).has_value());
}

}  // namespace
}  // namespace orvella::features::identity::workspace
