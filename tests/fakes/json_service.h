// A scripted JSON service for tests: a real HTTP server on a free local port that answers POST
// requests to one path with scripted replies and records each request's body. Other methods and
// paths answer 404 {"error":"not found"}. One request per connection. The base of the answer-card
// and language-model fakes.
//
//   orvella::testing::ScriptedJSONService svc("/api/recognize", R"({"ok":true})");
//   svc.Script(500, "boom");          // the next request answers 500 "boom", later ones the
//   default EXPECT_EQ(svc.Bodies().size(), 1u);
//
// Safe from any thread. Destroying it closes every connection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvella::testing {

class ScriptedJSONService {
 public:
  ScriptedJSONService(std::string path, std::string default_body);

  // A service that answers every request (any method and path) with what `respond` returns;
  // the request is recorded as above first.
  struct Received {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  using Responder = std::function<std::pair<int, std::string>(const Received&)>;
  explicit ScriptedJSONService(Responder respond);
  ~ScriptedJSONService();
  ScriptedJSONService(const ScriptedJSONService&) = delete;
  ScriptedJSONService& operator=(const ScriptedJSONService&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;

  // Queues one reply; requests take the queued replies in order, then the default (200).
  void Script(int status, std::string body);
  // The default reply of requests with nothing queued.
  void SetDefault(int status, std::string body);
  // POST requests to `path` (other than the scripted one) are answered by `respond` and recorded
  // apart (RouteBodies); set before the requests come.
  void AddRoute(std::string path, Responder respond);
  std::vector<std::string> RouteBodies(const std::string& path) const;
  // Each reply waits this long before it is written (a slow peer).
  void SetDelay(std::chrono::milliseconds delay);

  // The bodies of the requests to the path, in arrival order.
  std::vector<std::string> Bodies() const;
  // The Content-Type headers of those requests.
  std::vector<std::string> ContentTypes() const;
  // Every header of those requests (name as sent, value), request by request.
  using HeaderList = std::vector<std::pair<std::string, std::string>>;
  std::vector<HeaderList> RequestHeaders() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvella::testing
