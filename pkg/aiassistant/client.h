// The client of the outside AI assistant service (conversations, speech, image analysis,
// experiment reports, lesson texts), through which the terminals' relay forwards each request.
// Every exchange, a streamed reply included, is bounded by the client's time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/httpclient/httpclient.h"

namespace orvella::aiassistant {

inline constexpr int64_t kDefaultTimeoutSec = 120;
// What follows an operation's prefix ("ai assistant: ", "report word: ", "ai assistant health: ")
// when the service cannot be reached; the HTTP client's message goes to the log only.
inline constexpr char kUnavailable[] = "service unavailable";

// A failed exchange: what() is the text the relay answers ("ai assistant: HTTP 503: busy",
// "<operation's prefix>service unavailable" when the service cannot be reached or does not
// answer in time, the decoder's).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChatRequest {
  std::string message;
  std::string mode;
  std::string experiment_name;
  std::string subject;
  std::optional<int64_t> session_id;  // the key is left out without a session
  bool enable_tts = false;
  std::string image_base64;
};

struct ReportDocument {
  std::string bytes;
  std::string file_name;  // DispositionFileName of the reply's Content-Disposition
};

using CancelCheck = std::function<bool()>;

class Client {
 public:
  // Trailing "/" of the base address are dropped; a time-out not above 0 is 120 seconds.
  Client(std::string base_url, int64_t timeout_sec);

  const std::string& base_url() const { return base_url_; }
  std::chrono::seconds timeout() const { return timeout_; }

  // POST /v1/chat/sse: the call with its successful reply's head in and its body to follow.
  // Throws Error ("ai assistant: HTTP %d: %s" for a status of 400 or more).
  std::unique_ptr<httpclient::Call> ChatStream(const ChatRequest& req,
                                               const CancelCheck& cancelled) const;
  // POST /v1/voice/sse, a form of the file part "audio" and the fields in order. The same
  // refusal as chat.
  std::unique_ptr<httpclient::Call> VoiceStream(
      const std::string& audio, const std::string& file_name,
      const std::vector<std::pair<std::string, std::string>>& fields,
      const CancelCheck& cancelled) const;
  // POST /v1/vision/analyze: the service's JSON object.
  nlohmann::ordered_json VisionAnalyze(const std::string& image_base64, const std::string& mode,
                                       const std::string& experiment_name,
                                       const std::string& subject,
                                       const CancelCheck& cancelled) const;
  // POST /v1/report/word; "report word: HTTP %d: %s" on a refusal.
  ReportDocument ReportWord(const std::string& experiment_name, const std::string& subject,
                            const std::string& extra_notes, const CancelCheck& cancelled) const;
  // POST /v1/lesson/variants and /v1/lesson/interdisciplinary.
  nlohmann::ordered_json LessonVariants(const std::string& experiment_name,
                                        const std::string& subject, const std::string& topic,
                                        const CancelCheck& cancelled) const;
  nlohmann::ordered_json Interdisciplinary(const std::string& experiment_name,
                                           const std::string& subject, const std::string& topic,
                                           const CancelCheck& cancelled) const;
  // GET /health; "ai assistant health: HTTP %d: %s" on a refusal.
  nlohmann::ordered_json Health(const CancelCheck& cancelled) const;

 private:
  httpclient::Request Base(std::string method, const std::string& path,
                           const CancelCheck& cancelled) const;
  std::unique_ptr<httpclient::Call> Stream(httpclient::Request req, const std::string& path) const;
  nlohmann::ordered_json PostJSON(const std::string& path, const nlohmann::ordered_json& body,
                                  const CancelCheck& cancelled) const;

  std::string base_url_;
  std::chrono::seconds timeout_;
};

// The file name of a Content-Disposition value: its "filename*" parameter (RFC 8187, UTF-8 or
// ISO-8859-1) when that decodes, else its "filename" parameter, unquoted and trimmed; the
// parameters after the name are no part of it. "report.docx" without either.
std::string DispositionFileName(const std::string& header);

}  // namespace orvella::aiassistant
