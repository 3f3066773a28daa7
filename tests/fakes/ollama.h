// A fake of the language-model server: POST "/api/generate"; each call's model, prompt, images
// (decoded from base64 by the test when it needs the bytes), stream flag and format are recorded,
// and the replies are scripted (by default {"response": "transcribed text"}). POST
// "/api/embeddings" answers {"embedding": [...]} with a vector derived from the prompt (16
// numbers, the text's characters counted by bucket and scaled to length 1, so texts sharing
// characters lie close), or a scripted failure; its calls are recorded apart (EmbedCalls).
#pragma once

#include <cmath>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pkg/text/text.h"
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
    nlohmann::json format;  // null when absent
  };

  FakeOllama() : ScriptedJSONService("/api/generate", R"({"response":"transcribed text"})") {
    AddRoute("/api/embeddings",
             [st = embed_](const Received& r) { return EmbedReply(*st, r.body); });
  }

  std::vector<Call> Calls() const { return Decode(Bodies()); }
  std::vector<Call> EmbedCalls() const { return Decode(RouteBodies("/api/embeddings")); }

  // Embedding requests answer `status` and `body` from now on (0: the derived vector again).
  void SetEmbedFailure(int status, std::string body) {
    std::lock_guard<std::mutex> lock(embed_->mu);
    embed_->status = status;
    embed_->body = std::move(body);
  }

  // The vector the fake answers for `text`.
  static std::vector<double> Vector(std::string_view text) {
    std::vector<double> v(16, 0.0);
    for (size_t i = 0; i < text.size();) {
      const text::DecodedRune r = text::DecodeRune(text.substr(i));
      v[static_cast<uint32_t>(r.rune) % 16] += 1;
      i += r.width > 0 ? r.width : 1;
    }
    double norm = 0;
    for (double x : v) norm += x * x;
    if (norm > 0) {
      for (double& x : v) x /= std::sqrt(norm);
    }
    return v;
  }

 private:
  static std::vector<Call> Decode(const std::vector<std::string>& bodies) {
    std::vector<Call> out;
    for (const std::string& b : bodies) {
      const nlohmann::json j = nlohmann::json::parse(b, nullptr, false);
      Call c{.body = b};
      if (j.is_object()) {
        c.model = j.value("model", "");
        c.prompt = j.value("prompt", "");
        c.images = j.value("images", std::vector<std::string>{});
        c.stream = j.value("stream", nlohmann::json());
        c.format = j.value("format", nlohmann::json());
      }
      out.push_back(std::move(c));
    }
    return out;
  }

  struct EmbedState {
    std::mutex mu;
    int status = 0;
    std::string body;
  };

  static std::pair<int, std::string> EmbedReply(EmbedState& st, const std::string& body) {
    {
      std::lock_guard<std::mutex> lock(st.mu);
      if (st.status != 0) return {st.status, st.body};
    }
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("prompt") || !j["prompt"].is_string()) {
      return {400, R"({"error":"invalid request"})"};
    }
    return {200, nlohmann::json{{"embedding", Vector(j["prompt"].get<std::string>())}}.dump()};
  }

  std::shared_ptr<EmbedState> embed_ = std::make_shared<EmbedState>();
};

}  // namespace orvella::testing
