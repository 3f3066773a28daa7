/*
 * Runs a small HTTP server on two kinds of threads: a runner that accepts connections through
 * `io`, and one thread for each accepted connection that does blocking reads and writes. A verify
 * request goes from Serve to Handle, which takes the form apart, downloads the reference photo,
 * records the call and replies. The scripted reply and the recorded calls are shared between the
 * serving threads and the test, so both are used under `mu`.
 */
#include "tests/fakes/face_service.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "platform/web/multipart.h"

namespace orvella::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct FakeFaceService::State {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which `port` reads back, so `io`, `acceptor` and
  // `port` must stay declared in this order.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  uint16_t port = acceptor.local_endpoint().port();
  std::thread runner;  // runs `io`: accepts connections, each served on a thread of its own
  std::list<std::thread> servers;  // touched by `runner` only, then joined by the destructor

  mutable std::mutex mu;
  std::optional<std::pair<int, std::string>> reply;
  std::vector<Call> calls;

  void Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket sock) {
      if (ec) return;  // closed: the fake is going away
      // A client that stops sending cannot hold the fake for long.
      timeval limit{10, 0};
      setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      // The socket sits behind a shared_ptr because the lambda's captures are const, while Serve
      // needs a socket it can change.
      servers.emplace_back(
          [this, s = std::make_shared<tcp::socket>(std::move(sock))] { Serve(*s); });
      // Arms the next accept; with none pending, io.run() would run out of work and the runner
      // would end.
      Accept();
    });
  }

  static void Reply(tcp::socket& sock, unsigned version, int status, std::string body) {
    http::response<http::string_body> res{static_cast<http::status>(status), version};
    res.set(http::field::content_type, "application/json");
    res.keep_alive(false);
    res.body() = std::move(body);
    res.prepare_payload();
    boost::system::error_code ec;
    http::write(sock, res, ec);
  }

  // A missing part and a malformed form both give "", so such a call is still recorded.
  static std::string Field(const std::string& type, const std::string& body, const char* name) {
    try {
      return web::MultipartFormFile(type, body, name).value_or("");
    } catch (const web::MultipartError&) {
      return "";
    }
  }

  // One request per connection.
  void Serve(tcp::socket& sock) {
    beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    // 64 * 1048576 = 67108864 bytes; a larger body makes the read fail, and the connection ends
    // with no reply and no recorded call.
    parser.body_limit(64u << 20);
    boost::system::error_code ec;
    http::read(sock, buf, parser, ec);
    if (!ec) Handle(sock, parser.get());
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }

  void Handle(tcp::socket& sock, const http::request<http::string_body>& req) {
    if (req.method() != http::verb::post || req.target() != "/api/verify") {
      return Reply(sock, req.version(), 404, R"({"error":"not found"})");
    }
    Call call;
    call.content_type = std::string(req[http::field::content_type]);
    call.reference_url = Field(call.content_type, req.body(), "reference_url");
    call.threshold = Field(call.content_type, req.body(), "threshold");
    call.probe = Field(call.content_type, req.body(), "probe_image");
    // The reference photo, fetched as the real service does.
    httpclient::Request get;
    get.url = call.reference_url;
    get.timeout = std::chrono::seconds(10);
    try {
      httpclient::Response r = httpclient::Do(get);
      call.reference_status = r.status;
      call.reference_body = std::move(r.body);
    } catch (const std::exception&) {
      call.reference_status = 0;
    }
    const bool fetched = call.reference_status >= 200 && call.reference_status < 300;
    std::pair<int, std::string> answer;
    {
      // Taken after the download, so a slow reference host does not hold up SetReply or Calls.
      std::lock_guard<std::mutex> lock(mu);
      answer = reply.value_or(std::pair<int, std::string>{
          200,
          nlohmann::json{{"ok", true},
                         {"similarity", 0.93},
                         {"passed", true},
                         {"threshold", std::stod(call.threshold.empty() ? "0" : call.threshold)}}
              .dump()});
      // Recorded before the reply is written, so a client that has its answer finds the call in
      // Calls(), even when the download failed.
      calls.push_back(call);
    }
    if (!fetched) {
      answer = {422, R"({"ok":false,"passed":false,"error":"reference_unavailable"})"};
    }
    Reply(sock, req.version(), answer.first, answer.second);
  }
};

FakeFaceService::FakeFaceService() : state_(std::make_shared<State>()) {
  // Accept comes before the thread starts, so that io.run() finds pending work instead of
  // returning at once.
  state_->Accept();
  state_->runner = std::thread([st = state_] { st->io.run(); });
}

FakeFaceService::~FakeFaceService() {
  // The close is posted so that it runs on the runner, the thread that uses the acceptor. The
  // pending accept then ends with an error, no new one is armed and run() returns.
  asio::post(state_->io, [st = state_] {
    boost::system::error_code ec;
    st->acceptor.close(ec);
  });
  state_->runner.join();
  for (std::thread& t : state_->servers) t.join();
}

std::string FakeFaceService::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

void FakeFaceService::SetReply(int status, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->reply = std::pair<int, std::string>{status, std::move(body)};
}

void FakeFaceService::ClearReply() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->reply.reset();
}

std::vector<FakeFaceService::Call> FakeFaceService::Calls() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->calls;
}

void FakeFaceService::ClearCalls() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->calls.clear();
}

}  // namespace orvella::testing
