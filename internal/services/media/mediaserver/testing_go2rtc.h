// A small stand-in for the go2rtc media server that speaks the HTTP API the gateway calls: a
// stream list kept in memory, a log of every request it received, and switches for its
// refusals. For the media package's tests only.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/web/web.h"

namespace orvella::media {

class FakeGo2rtc {
 public:
  FakeGo2rtc() {
    auto router = std::make_shared<web::Router>();
    web::Group g = router->Root();
    g.GET("/api", [this](web::Context& c) {
      std::lock_guard lock(mu);
      c.Status(ping_status);
    });
    g.GET("/api/streams", [this](web::Context& c) {
      Log(c);
      std::lock_guard lock(mu);
      c.Data(200, "application/json", list_body.empty() ? streams.dump() : list_body);
    });
    g.PUT("/api/streams", [this](web::Context& c) {
      Log(c);
      std::lock_guard lock(mu);
      std::string name = c.Query("name"), src = c.Query("src");
      if (put_refusals > 0) {
        --put_refusals;
        c.String(put_status, put_reply);
        return;
      }
      if (list_created) {
        streams[name] = src == "rtsp:" ? nlohmann::json{{"producers", nlohmann::json::array()}}
                                       : nlohmann::json{{"producers", {{{"url", src}}}}};
      }
      c.Status(200);
    });
    g.DELETE_("/api/streams", [this](web::Context& c) {
      Log(c);
      std::lock_guard lock(mu);
      streams.erase(c.Query("name"));
      c.Status(200);
    });
    g.GET("/api/frame.jpeg", [this](web::Context& c) {
      Log(c);
      std::lock_guard lock(mu);
      c.res().status = frame_status;
      if (!frame_type.empty()) c.res().headers.Set("Content-Type", frame_type);
      c.res().body = frame_body;
      c.res().written = true;
    });
    web::ServerOptions opts;
    opts.addr = "127.0.0.1:0";
    opts.io_threads = 1;
    opts.worker_threads = 4;
    server_ = std::make_unique<web::Server>(opts, router);
    server_->Listen();
    thread_ = std::thread([this] { server_->ListenAndServe(); });
  }
  ~FakeGo2rtc() {
    server_->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    thread_.join();
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
  // The requests that change something, as "METHOD name[ src]".
  std::vector<std::string> Changes() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const std::string& r : log) {
      if (!r.starts_with("GET")) out.push_back(r);
    }
    return out;
  }
  int Count(std::string_view prefix) {
    std::lock_guard lock(mu);
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
  }
  void Set(const std::function<void()>& f) {
    std::lock_guard lock(mu);
    f();
  }

  std::mutex mu;
  nlohmann::json streams = nlohmann::json::object();
  std::string list_body;  // when set, the list reply as it stands
  bool list_created = true;
  int put_refusals = 0;
  int put_status = 400;
  std::string put_reply;
  int ping_status = 200;
  int frame_status = 200;
  std::string frame_type;
  std::string frame_body;
  std::vector<std::string> log;

 private:
  void Log(web::Context& c) {
    std::lock_guard lock(mu);
    std::string line = c.req().method;
    if (c.req().path == "/api/frame.jpeg") {
      line += " frame " + c.Query("src");
    } else if (c.req().method != "GET") {
      line += " " + c.Query("name");
      if (auto src = c.req().QueryOpt("src")) line += " " + *src;
      // The order of the query keys: name first.
      if (!c.req().raw_query.starts_with("name=")) line += " (name not first)";
    } else {
      line += " list";
    }
    log.push_back(line);
  }

  std::unique_ptr<web::Server> server_;
  std::thread thread_;
};

}  // namespace orvella::media
