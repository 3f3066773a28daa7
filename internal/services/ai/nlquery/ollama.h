// The client of the local language-model server (the Ollama HTTP API): text generation,
// optionally constrained to JSON, and embeddings. A plain value; each caller builds its own from
// its settings. Every call is bounded by the client's time-out and may be cancelled by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::nlquery {

inline constexpr std::chrono::seconds kDefaultModelTimeout{60};

// What a caller shows when the model server cannot be reached or does not answer in time; the
// HTTP client's own message (address and port included) goes to the log only.
inline constexpr char kModelUnavailable[] = "本地模型服务不可用";

// A failure of a model call: what() is the text a caller shows ("ollama not configured",
// "ollama generate: <body>", "ollama embed: <body>", kModelUnavailable, the decoder's message).
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Polled while a call runs; true stops it (a request whose client has gone, say).
using CancelCheck = std::function<bool()>;

struct OllamaClient {
  std::string base_url;  // trailing "/" allowed
  std::string model;
  std::chrono::milliseconds timeout{0};  // not above 0: kDefaultModelTimeout

  // The generated text, trimmed (may be empty). POST <base>/api/generate with
  // {"model","prompt","stream":false[,"format":"json"]}.
  std::string Generate(std::string_view prompt, bool json, const CancelCheck& cancelled = {}) const;
  // The "embedding" vector of `input` under `model` (empty when the reply has none).
  // POST <base>/api/embeddings with {"model","prompt"}.
  std::vector<double> Embed(std::string_view model, std::string_view input,
                            const CancelCheck& cancelled = {}) const;

  // `timeout` when above 0, else kDefaultModelTimeout.
  std::chrono::milliseconds Deadline() const;
};

// The intent answer the model is asked for (and the pipeline fills further).
struct IntentParams {
  std::string intent;
  double confidence = 0;
  int days = 0;  // 0: the whole history
  std::int64_t semester_id = 0;
  std::int64_t exam_task_id = 0;
  int limit = 0;
};

// The JSON object of a model reply (from its first "{" to its last "}", else the whole reply),
// keys matched exactly or else without regard to letter case. Throws ModelError: "empty llm
// response", "missing intent" or the decoder's message.
IntentParams ParseIntentJSON(std::string_view reply);

// The one SQL statement of a model reply: code fences taken off, cut before the first ";".
std::string ExtractSQL(std::string_view reply);

}  // namespace orvella::nlquery
