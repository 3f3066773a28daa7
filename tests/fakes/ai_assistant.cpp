/*
 * Answers HTTP on a loopback port with canned JSON, paced event streams or replies set by a test,
 * and keeps a copy of what was asked. One thread accepts connections; each connection gets a
 * thread of its own, which reads one request, answers it with blocking calls and shuts the socket
 * down. Setters and connection threads meet in State, where `mu` guards the recorded requests and
 * the reply settings.
 */
#include "tests/fakes/ai_assistant.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace orvella::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string FakeAIAssistant::Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    // Names match without regard to case, and the first match wins. A missing header looks the
    // same as an empty one.
    if (beast::iequals(k, name)) return v;
  }
  return "";
}

struct FakeAIAssistant::State {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which `port` then reads back. The member order
  // matters: `io` must exist before the acceptor, and the acceptor before `port`.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  uint16_t port = acceptor.local_endpoint().port();
  std::thread runner;
  // Not guarded by `mu`: the runner thread appends, and the destructor reads it after that thread
  // has ended.
  std::list<std::thread> servers;

  mutable std::mutex mu;
  std::vector<Request> requests;
  std::map<std::string, std::pair<int, std::string>> replies;
  int events = 3;
  std::chrono::milliseconds interval{20};
  std::optional<std::string> disposition = "attachment; filename=\"exp.docx\"";

  void Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket sock) {
      if (ec) return;
      timeval limit{30, 0};
      setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      servers.emplace_back(
          [this, s = std::make_shared<tcp::socket>(std::move(sock))] { Serve(*s); });
      Accept();
    });
  }

  static void Raw(tcp::socket& sock, const std::string& bytes, boost::system::error_code& ec) {
    asio::write(sock, asio::buffer(bytes), ec);
  }

  void Serve(tcp::socket& sock) {
    beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    boost::system::error_code ec;
    http::read(sock, buf, parser, ec);
    if (ec) return;
    const auto& req = parser.get();
    Request got{.method = std::string(req.method_string()),
                .path = std::string(req.target().substr(0, req.target().find('?'))),
                .body = req.body()};
    for (const auto& f : req) got.headers.emplace_back(f.name_string(), f.value());
    std::optional<std::pair<int, std::string>> scripted;
    int n = 0;
    std::chrono::milliseconds pace{0};
    std::optional<std::string> disp;
    {
      // The request is recorded before any byte of the answer goes out, so a client that has its
      // reply can count on Requests() holding it. Settings are copied here so that the sleeps and
      // writes below run without the lock; a SetPace during a stream affects later streams.
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(got);
      if (auto it = replies.find(got.path); it != replies.end()) scripted = it->second;
      n = events;
      pace = interval;
      disp = disposition;
    }
    const bool post = got.method == "POST";
    const bool stream = post && (got.path == "/v1/chat/sse" || got.path == "/v1/voice/sse");
    if (stream && !scripted) {
      // Close-delimited, each event written as it comes.
      Raw(sock,
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
          "Connection: close\r\n\r\n",
          ec);
      std::string first = "event: request\ndata: {\"bytes\":" + std::to_string(got.body.size());
      // The body goes in unquoted, as a JSON value: a chat body of {} gives {"bytes":2,"body":{}}.
      if (got.path == "/v1/chat/sse") first += ",\"body\":" + got.body;
      first += "}\n\n";
      Raw(sock, first, ec);
      // A failed write, as when the client has hung up, ends the stream early.
      for (int i = 0; i < n && !ec; ++i) {
        std::this_thread::sleep_for(pace);
        Raw(sock, "data: {\"n\":" + std::to_string(i) + "}\n\n", ec);
      }
      sock.shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    // Starts as a 404 that the branches overwrite. A scripted reply is tested first, so it beats
    // the built-in answers and also works for an unknown path, whatever the method.
    http::response<http::string_body> res{http::status::not_found, req.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = R"({"error":"not found"})";
    if (scripted) {
      res.result(static_cast<http::status>(scripted->first));
      res.body() = scripted->second;
      if (stream) res.set(http::field::content_type, "text/event-stream");
    } else if (post && got.path == "/v1/vision/analyze") {
      res.result(http::status::ok);
      res.body() = R"({"analysis":"fake vision","bytes":)" + std::to_string(got.body.size()) + "}";
    } else if (post && got.path == "/v1/report/word") {
      res.result(http::status::ok);
      res.set(http::field::content_type,
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
      if (disp) res.set(http::field::content_disposition, *disp);
      // The two literals stay apart because a hex escape takes every hex digit after it:
      // "\x04fake" would swallow the "fa".
      res.body() = std::string("PK\x03\x04", 4) + "fake-docx";
    } else if (post &&
               (got.path == "/v1/lesson/variants" || got.path == "/v1/lesson/interdisciplinary")) {
      res.result(http::status::ok);
      const std::string kind = got.path == "/v1/lesson/variants" ? "variants" : "interdisciplinary";
      res.body() = R"({"kind":")" + kind + R"(","request":)" + got.body + "}";
    } else if (got.method == "GET" && got.path == "/health") {
      res.result(http::status::ok);
      res.body() = R"({"status":"ok"})";
    }
    res.keep_alive(false);
    res.prepare_payload();
    http::write(sock, res, ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }
};

FakeAIAssistant::FakeAIAssistant() : state_(std::make_shared<State>()) {
  // The accept is queued before run() starts, since run() returns at once when it has no work.
  state_->Accept();
  state_->runner = std::thread([st = state_] { st->io.run(); });
}

FakeAIAssistant::~FakeAIAssistant() {
  // The close is posted so that it runs on the thread that uses the acceptor. It fails the pending
  // accept, whose handler then queues no other, so run() runs out of work and the join returns.
  asio::post(state_->io, [st = state_] {
    boost::system::error_code ec;
    st->acceptor.close(ec);
  });
  state_->runner.join();
  for (std::thread& t : state_->servers) t.join();
}

std::string FakeAIAssistant::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::vector<FakeAIAssistant::Request> FakeAIAssistant::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

void FakeAIAssistant::SetPace(int events, std::chrono::milliseconds interval) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->events = events;
  state_->interval = interval;
}

void FakeAIAssistant::SetReply(const std::string& path, int status, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->replies[path] = {status, std::move(body)};
}

void FakeAIAssistant::SetReportDisposition(std::optional<std::string> value) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->disposition = std::move(value);
}

// Must build the same bytes as the loop in Serve.
std::string FakeAIAssistant::PacedEvents(int events) {
  std::string out;
  for (int i = 0; i < events; ++i) out += "data: {\"n\":" + std::to_string(i) + "}\n\n";
  return out;
}

}  // namespace orvella::testing
