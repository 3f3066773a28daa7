// A fake of the outside AI assistant service for tests: a real HTTP server on a free local port
// serving the seven paths the server's client calls, recording every request.
//
//   POST /v1/chat/sse, /v1/voice/sse  an event stream, close-delimited: first
//                                      "event: request\ndata: <the request body's size and, for
//                                      chat, the body itself>\n\n", then Events() events
//                                      "data: {\"n\":<i>}\n\n" one every Interval()
//   POST /v1/vision/analyze            {"analysis":"fake vision","bytes":<body size>}
//   POST /v1/report/word               "PK\x03\x04fake-docx" with Content-Disposition as set
//   POST /v1/lesson/variants           {"kind":"variants","request":<body>}
//   POST /v1/lesson/interdisciplinary  {"kind":"interdisciplinary","request":<body>}
//   GET  /health                       {"status":"ok"}
// SetReply replaces one path's reply (status and body) from then on. Anything else answers 404.
//
// Safe from any thread. Destroying it closes every connection.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvella::testing {

class FakeAIAssistant {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(const std::string& name) const;
  };

  FakeAIAssistant();
  ~FakeAIAssistant();
  FakeAIAssistant(const FakeAIAssistant&) = delete;
  FakeAIAssistant& operator=(const FakeAIAssistant&) = delete;

  std::string BaseURL() const;
  std::vector<Request> Requests() const;

  // The events of each stream after the first, and their pace.
  void SetPace(int events, std::chrono::milliseconds interval);
  // The path answers `status` and `body` (as JSON, or as the event stream's bytes) from now on.
  void SetReply(const std::string& path, int status, std::string body);
  // The report's Content-Disposition header; nothing leaves it out.
  void SetReportDisposition(std::optional<std::string> value);

  // The bytes a stream of the default reply sends after its first event.
  static std::string PacedEvents(int events);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvella::testing
