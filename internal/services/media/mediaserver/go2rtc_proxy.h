// The media server's player under the server's own path "/go2rtc/", for signed-in staff only:
// its pages, scripts and playback streams are relayed to the media server (replies stream back as
// they arrive, no faster than the client reads them), and its player websocket "/api/ws" is
// relayed frame by frame. Both run on the request's I/O thread and hold no thread of their own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

namespace orvella::media {

// A proxy target: an absolute address with a scheme and a host.
struct ProxyTarget {
  std::string scheme;
  std::string host;       // host[:port], without user information
  std::string authority;  // as written, user information included
  std::string path;
  std::string query;
};

// Parses the target address; nothing when it is empty or lacks a scheme or a host.
std::optional<ProxyTarget> ParseProxyTarget(std::string_view address);

// The upstream address of a request path and query: the target's path joined with `path` by
// exactly one "/", the target's query before the request's with "&" when both exist.
std::string ProxyURL(const ProxyTarget& target, std::string_view path, std::string_view query);

// Whether a signed-in request may reach the media server: viewing only. GET or HEAD of its pages
// and scripts (paths outside "/api/") and of its playback endpoints ("/api/ws",
// "/api/stream.*", "/api/frame.jpeg", "/api/hls/…"); a websocket upgrade (`upgrade`) only of
// "/api/ws" with GET. Every other method, stream management and the configuration (which hold
// the cameras' addresses and passwords) stay closed. `raw_path` is the path below "/go2rtc" as
// received; it is judged decoded and with its dot segments resolved, as the media server reads it.
bool Go2rtcRequestAllowed(std::string_view method, std::string_view raw_path, bool upgrade = false);

// The request's query without the token keys ("token", "access_token", judged decoded), in its
// received spelling otherwise: the caller's token never reaches the media server.
std::string StripTokenQuery(std::string_view raw_query);

// The deadlines of a relayed request's call to the media server. The connection must be made
// within 10 seconds.
struct ProxyDeadlines {
  // The reply's first byte must come within this; else 504 {"error":"go2rtc timeout"}.
  std::chrono::milliseconds first_byte{10000};
  // Once the reply has begun, the media server may stay silent at most this long: before the
  // reply's head is in, that too answers 504; later the relayed reply is cut short.
  std::chrono::milliseconds idle{30000};
};

// Registers "/go2rtc/*filepath" for every method on `engine`. Each request first runs
// `token_check`, the API's staff token steps (a browser's websocket and <video> requests cannot
// set headers, so the token may come as the query key "token"); a refusal of status 401 from them
// answers {"error":"unauthorized"}, other refusals pass as they are. Then requests that
// Go2rtcRequestAllowed refuses answer 403 {"error":"forbidden"}. Nothing is registered when the
// engine is missing, `token_check` is empty or the address is unusable. Returns whether the row
// was added. Each call to the media server runs on the request's own fiber, holding no thread,
// within `deadlines`; a client that leaves ends it.
bool RegisterGo2rtcProxy(web::Group* engine, std::string_view target,
                         std::vector<web::Handler> token_check, ProxyDeadlines deadlines = {});

}  // namespace orvella::media
