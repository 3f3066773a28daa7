// A fake of the answer-card recognition service: POST "/api/recognize" with the JSON request the
// server sends; each call's image link, layout, option map and threshold are recorded, and the
// replies are scripted (by default a valid sheet with no questions).
//
//   orvella::testing::FakeAnswerCardService omr;
//   omr.Script(200, R"({"ok":true,"sheet_valid":true,"questions":[...]})");
//   ... point omr.base_url at omr.BaseURL() ...
//   EXPECT_EQ(omr.Calls()[0].option_map["7:q1"]["A"], "o1");
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/fakes/json_service.h"

namespace orvella::testing {

class FakeAnswerCardService : public ScriptedJSONService {
 public:
  struct Call {
    std::string body;  // as received, keys in the sent order
    std::string image_url;
    nlohmann::json layout;
    nlohmann::json option_map;
    nlohmann::json confidence_threshold;  // null when left out
  };

  FakeAnswerCardService()
      : ScriptedJSONService("/api/recognize",
                            R"({"ok":true,"sheet_valid":true,"align":{"applied":false,"score":0},)"
                            R"("questions":[]})") {}

  std::vector<Call> Calls() const {
    std::vector<Call> out;
    for (const std::string& b : Bodies()) {
      const nlohmann::json j = nlohmann::json::parse(b, nullptr, false);
      Call c{.body = b};
      if (j.is_object()) {
        c.image_url = j.value("image_url", "");
        c.layout = j.value("layout", nlohmann::json());
        c.option_map = j.value("option_map", nlohmann::json());
        c.confidence_threshold = j.value("confidence_threshold", nlohmann::json());
      }
      out.push_back(std::move(c));
    }
    return out;
  }
};

}  // namespace orvella::testing
