// The media server's web interface under the server's own path "/go2rtc/": every method is
// relayed to the media server, replies stream back as they arrive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::media {

// A proxy target: an absolute address with a scheme and a host.
struct ProxyTarget {
  std::string scheme;
  std::string host;  // host[:port], without user information
  std::string authority;  // as written, user information included
  std::string path;
  std::string query;
};

// Parses the target address; nothing when it is empty or lacks a scheme or a host.
std::optional<ProxyTarget> ParseProxyTarget(std::string_view address);

// The upstream address of a request path and query: the target's path joined with `path` by
// exactly one "/", the target's query before the request's with "&" when both exist.
std::string ProxyURL(const ProxyTarget& target, std::string_view path, std::string_view query);

// Whether a request may reach the media server without a token: viewing only. Its pages and
// scripts (paths outside "/api/"), and of its API the playback endpoints ("/api/ws",
// "/api/webrtc", "/api/stream.*", "/api/frame.jpeg", "/api/hls/…") with GET or HEAD, and the
// WebRTC offer (POST "/api/webrtc"). Stream management and the configuration (which hold the
// cameras' addresses and passwords) stay closed. `raw_path` is the path below "/go2rtc" as
// received; it is judged decoded and with its dot segments resolved, as the media server reads it.
bool Go2rtcRequestAllowed(std::string_view method, std::string_view raw_path);

// Registers "/go2rtc/*filepath" for every method on `engine`, without any token check (requests
// that Go2rtcRequestAllowed refuses answer 403 {"error":"forbidden"}); nothing when the engine is
// missing or the address is unusable. Returns whether the row was added.
bool RegisterGo2rtcProxy(web::Group* engine, std::string_view target);

}  // namespace orvella::media
