/*
 * Serves scripted or computed replies over HTTP, with one runner thread accepting connections and
 * a separate thread handling each of them. Serve picks the source of the answer in a fixed order:
 * an added route, then the general responder, then the scripted path with its queue and fallback,
 * and otherwise 404. Test threads script replies and read the records while requests are being
 * served, so that shared state is guarded by `mu`.
 */
#include "tests/fakes/json_service.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace orvella::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct ScriptedJSONService::State {
  std::string path;
  // Set before serving starts and not changed afterwards, so Serve reads it, like `path`, without
  // `mu`.
  Responder respond;
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  uint16_t port = acceptor.local_endpoint().port();
  std::thread runner;
  std::list<std::thread> servers;  // touched by `runner` only, then joined by the destructor

  mutable std::mutex mu;
  std::pair<int, std::string> fallback;
  std::deque<std::pair<int, std::string>> scripted;
  // `bodies`, `content_types` and `headers` grow together under one lock, so index i means the
  // same request in all three.
  std::vector<std::string> bodies;
  std::vector<std::string> content_types;
  std::vector<HeaderList> headers;
  std::map<std::string, Responder> routes;
  std::map<std::string, std::vector<std::string>> route_bodies;
  std::chrono::milliseconds delay{0};

  void Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket sock) {
      if (ec) return;
      timeval limit{10, 0};
      setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      servers.emplace_back(
          [this, s = std::make_shared<tcp::socket>(std::move(sock))] { Serve(*s); });
      Accept();
    });
  }

  void Serve(tcp::socket& sock) {
    beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    boost::system::error_code ec;
    http::read(sock, buf, parser, ec);
    // A request that could not be read in full is neither recorded nor answered.
    if (!ec) {
      const http::request<http::string_body>& req = parser.get();
      std::pair<int, std::string> answer{404, R"({"error":"not found"})"};
      Responder route;
      std::chrono::milliseconds wait{0};
      {
        std::lock_guard<std::mutex> lock(mu);
        wait = delay;
        // The whole target is compared, so "/a?x=1" does not match a route added as "/a". The
        // responder is copied out and called after `mu` is released, so it may itself call methods
        // such as Bodies().
        if (auto it = routes.find(std::string(req.target()));
            it != routes.end() && req.method() == http::verb::post) {
          route = it->second;
          route_bodies[it->first].push_back(req.body());
        }
      }
      if (route) {
        answer = route(Received{.method = std::string(req.method_string()),
                                .target = std::string(req.target()),
                                .body = req.body()});
      } else if (respond) {
        Received got{.method = std::string(req.method_string()),
                     .target = std::string(req.target()),
                     .body = req.body()};
        for (const auto& f : req) got.headers.emplace_back(f.name_string(), f.value());
        {
          std::lock_guard<std::mutex> lock(mu);
          bodies.push_back(req.body());
          content_types.emplace_back(req[http::field::content_type]);
          headers.push_back(got.headers);
        }
        // Called without `mu` and on the connection's own thread, so two requests can be inside
        // the responder at once; it must guard its own state.
        answer = respond(got);
      } else if (req.method() == http::verb::post && req.target() == path) {
        std::lock_guard<std::mutex> lock(mu);
        bodies.push_back(req.body());
        content_types.emplace_back(req[http::field::content_type]);
        HeaderList& seen = headers.emplace_back();
        for (const auto& f : req) seen.emplace_back(f.name_string(), f.value());
        // Recording and taking a reply share one lock, so replies go out in the order of `bodies`.
        // With 500 and 503 queued, three requests get 500, 503 and the fallback.
        if (scripted.empty()) {
          answer = fallback;
        } else {
          answer = std::move(scripted.front());
          scripted.pop_front();
        }
      }
      // Sleeps without holding `mu`, so other requests go on meanwhile; 404 replies are delayed
      // too.
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
      http::response<http::string_body> res{static_cast<http::status>(answer.first), req.version()};
      res.set(http::field::content_type, "application/json");
      res.keep_alive(false);
      res.body() = std::move(answer.second);
      res.prepare_payload();
      http::write(sock, res, ec);
    }
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }
};

ScriptedJSONService::ScriptedJSONService(std::string path, std::string default_body)
    : state_(std::make_shared<State>()) {
  // Written before the runner exists, so no lock is needed. `respond` stays empty, which sends
  // Serve on to the path check.
  state_->path = std::move(path);
  state_->fallback = {200, std::move(default_body)};
  state_->Accept();
  state_->runner = std::thread([st = state_] { st->io.run(); });
}

ScriptedJSONService::ScriptedJSONService(Responder respond) : state_(std::make_shared<State>()) {
  state_->respond = std::move(respond);
  state_->Accept();
  state_->runner = std::thread([st = state_] { st->io.run(); });
}

ScriptedJSONService::~ScriptedJSONService() {
  asio::post(state_->io, [st = state_] {
    boost::system::error_code ec;
    st->acceptor.close(ec);
  });
  // The runner must end before the list is walked, since an accept can still add a thread to it. A
  // reply that is still being delayed holds up the destructor for the rest of its wait.
  state_->runner.join();
  for (std::thread& t : state_->servers) t.join();
}

std::string ScriptedJSONService::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

void ScriptedJSONService::Script(int status, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->scripted.emplace_back(status, std::move(body));
}

void ScriptedJSONService::SetDefault(int status, std::string body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Replaces only the fallback; replies already queued by Script still go out first.
  state_->fallback = {status, std::move(body)};
}

void ScriptedJSONService::AddRoute(std::string path, Responder respond) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Adding the same path again replaces its responder and keeps the bodies recorded so far.
  state_->routes[std::move(path)] = std::move(respond);
}

std::vector<std::string> ScriptedJSONService::RouteBodies(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Uses find, not operator[], so asking about a path that got no request adds no entry.
  auto it = state_->route_bodies.find(path);
  return it == state_->route_bodies.end() ? std::vector<std::string>{} : it->second;
}

void ScriptedJSONService::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Serve copies the delay before it answers, so a request past that point keeps the old value.
  state_->delay = delay;
}

std::vector<std::string> ScriptedJSONService::Bodies() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->bodies;
}

std::vector<std::string> ScriptedJSONService::ContentTypes() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->content_types;
}

std::vector<ScriptedJSONService::HeaderList> ScriptedJSONService::RequestHeaders() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->headers;
}

}  // namespace orvella::testing
