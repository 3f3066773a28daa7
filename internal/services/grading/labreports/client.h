// The vision model that transcribes scanned lab reports, reached over the language-model server's
// generate API (POST "/api/generate", not streamed). One client per report.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::reportocr {

inline constexpr char kDefaultModel[] = "qwen2.5vl:7b";
inline constexpr std::chrono::seconds kDefaultTimeout{120};

// The instruction sent with every scan.
inline constexpr char kPrompt[] =
    "这是一份手写或扫描的实验报告。请完整转写可见文字，保持段落顺序。不要编造看不清的内容，"
    "看不清处用【不清】标出。只输出报告正文，不要解释。";

// Every failure of a transcription; what() is the reason the report keeps.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Client {
 public:
  // An empty model is kDefaultModel; a time-out not above 0 is kDefaultTimeout. Trailing "/" of
  // the base address are dropped.
  Client(std::string base_url, std::string model, std::chrono::seconds timeout);

  // The transcribed text, trimmed. Throws Error: "ocr client not configured", "ollama generate
  // %d: %s" (status of 400 or more, the body trimmed), "模型没有返回可识别文字" (no text), or the
  // transport's and the decoder's texts.
  std::string Recognize(std::string_view image) const;

 private:
  std::string base_url_;
  std::string model_;
  std::chrono::seconds timeout_;
};

}  // namespace orvella::reportocr
