/*
 * Checks the request the client sends and the error text of each failure, using a fake model
 * server.
 */
#include "internal/services/grading/labreports/client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fakes/ollama.h"

namespace orvella::reportocr {
namespace {

TEST(ReportTranscription, SendsTheScanToTheVisionModel) {
  testing::FakeOllama ollama;
  ollama.Script(200, R"({"response":"  第一段\n第二段 \n","done":true})");
  // Trailing slashes of the base address are dropped.
  const Client client(ollama.BaseURL() + "//", "", std::chrono::seconds(0));
  // The length is given because the scan ends in a zero byte, which a plain literal would lose.
  // Its five bytes become the eight base64 characters "iVBORwA=" below.
  EXPECT_EQ(client.Recognize(std::string("\x89PNG\0", 5)), "第一段\n第二段");
  ASSERT_EQ(ollama.Calls().size(), 1u);
  const testing::FakeOllama::Call call = ollama.Calls()[0];
  EXPECT_EQ(call.body.rfind(R"({"model":"qwen2.5vl:7b","prompt":)", 0), 0u) << call.body;
  EXPECT_EQ(call.prompt, kPrompt);
  EXPECT_EQ(call.images, std::vector<std::string>{"iVBORwA="});
  EXPECT_EQ(call.stream, false);
  EXPECT_EQ(ollama.ContentTypes()[0], "application/json");
}

TEST(ReportTranscription, Failures) {
  testing::FakeOllama ollama;
  struct Case {
    const char* name;
    std::string base;
    int status;
    std::string body;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"not configured", "  ", 200, "{}", "ocr client not configured"},
      {"server error", ollama.BaseURL(), 500, "  model missing \n",
       "ollama generate 500: model missing"},
      {"blank text", ollama.BaseURL(), 200, R"({"response":" \n "})", "模型没有返回可识别文字"},
      {"no text", ollama.BaseURL(), 200, R"({"done":true})", "模型没有返回可识别文字"},
  };
  for (const Case& c : cases) {
    // A default reply suits the first case, which fails before any request and would leave a
    // scripted reply unused.
    ollama.SetDefault(c.status, c.body);
    try {
      Client(c.base, "m", std::chrono::seconds(5)).Recognize("scan");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.name;
    }
  }
  // The first body comes from the server-error case, since the unconfigured client sent nothing.
  // It shows that a given model replaces the default.
  EXPECT_EQ(nlohmann::json::parse(ollama.Bodies().at(0))["model"], "m");
}

}  // namespace
}  // namespace orvella::reportocr
