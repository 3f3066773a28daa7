// The answer-card recognition service's client: one POST "/api/recognize" with the photo's
// download link, the paper's answer-card layout and the option letters of each question, and the
// reply with the recognised questions. Stateless; one client per job.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::omranswer {

// Every failure of a recognition; what() is the text the job keeps.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AlignResult {
  bool applied = false;
  double score = 0;
  std::string reason;
};

struct QuestionResult {
  std::string question_key;
  std::string recognition_kind;
  std::string detected_answer;  // the reply's raw JSON; "" when absent
  double confidence = 0;
  bool needs_review = false;
};

struct RecognizeResponse {
  bool ok = false;
  bool sheet_valid = false;
  AlignResult align;
  std::string error;
  std::vector<QuestionResult> questions;
};

class Client {
 public:
  // The base address is used as configured (not trimmed); `timeout` bounds each whole request.
  Client(std::string base_url, std::chrono::milliseconds timeout)
      : base_url_(std::move(base_url)), timeout_(timeout) {}

  // Body keys in order "image_url", "layout" (an object or null), "option_map",
  // "confidence_threshold" (left out when none). Throws Error: "omr client not configured",
  // "omr recognize http %d: %s" for a status of 400 or more, the transport's and the decoder's
  // texts otherwise.
  RecognizeResponse Recognize(const std::string& image_url, const nlohmann::json& layout,
                              const nlohmann::json& option_map,
                              std::optional<double> confidence_threshold) const;

 private:
  std::string base_url_;
  std::chrono::milliseconds timeout_;
};

// A reply body read; throws Error on a body that is not a reply.
RecognizeResponse ParseRecognizeResponse(std::string_view body);

// The recognised answer: none for "", "null" or text that is not JSON.
std::optional<nlohmann::json> ParseDetectedAnswer(std::string_view raw);

}  // namespace orvella::omranswer
