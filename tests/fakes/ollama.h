// A fake of the language-model server's generate API: POST "/api/generate"; each call's model,
// prompt, images (decoded from base64 by the test when it needs the bytes) and stream flag are
// recorded, and the replies are scripted (by default {"response": "transcribed text"}).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/fakes/json_service.h"

namespace orvella::testing {

class FakeOllama : public ScriptedJSONService {
 public:
  struct Call {
    std::string body;
    std::string model;
    std::string prompt;
    std::vector<std::string> images;  // base64 as sent
    nlohmann::json stream;
  };

  FakeOllama() : ScriptedJSONService("/api/generate", R"({"response":"transcribed text"})") {}

  std::vector<Call> Calls() const {
    std::vector<Call> out;
    for (const std::string& b : Bodies()) {
      const nlohmann::json j = nlohmann::json::parse(b, nullptr, false);
      Call c{.body = b};
      if (j.is_object()) {
        c.model = j.value("model", "");
        c.prompt = j.value("prompt", "");
        c.images = j.value("images", std::vector<std::string>{});
        c.stream = j.value("stream", nlohmann::json());
      }
      out.push_back(std::move(c));
    }
    return out;
  }
};

}  // namespace orvella::testing
