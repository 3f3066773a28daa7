#include "internal/services/media/mediaserver/go2rtc_proxy.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/services/media/mediaserver/ws_relay.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/web/errors.h"

namespace orvella::media {
namespace {

constexpr std::string_view kPrefix = "/go2rtc";

bool IEq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Headers that belong to one connection and are never relayed.
bool HopByHop(std::string_view name) {
  for (std::string_view h :
       {"Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization", "Proxy-Connection",
        "TE", "Trailer", "Transfer-Encoding", "Upgrade"}) {
    if (IEq(name, h)) return true;
  }
  return false;
}

// The header names that a Connection header lists are hop-by-hop too.
bool NamedByConnection(std::string_view name, const std::vector<std::string>& connection) {
  for (const std::string& value : connection) {
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      if (IEq(text::TrimSpace(std::string_view(value).substr(start, comma - start)), name)) {
        return true;
      }
      start = comma + 1;
    }
  }
  return false;
}

bool SchemeChars(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.';
  });
}

void CopyReplyHeaders(const httpclient::ResponseHeaders& from, web::Response& to,
                      bool keep_length) {
  std::vector<std::string> connection = from.Values("Connection");
  for (const auto& [name, value] : from.entries()) {
    if (HopByHop(name) || NamedByConnection(name, connection)) continue;
    if (!keep_length && IEq(name, "Content-Length")) continue;
    to.headers.Add(name, value);
  }
}

// Marks a request that passed the token steps and reached the proxy itself.
struct Reached {};

// The path below "/go2rtc", as received (still encoded), "/" when empty.
std::string BelowPrefix(const web::Request& in) {
  std::string path =
      in.raw_path.starts_with(kPrefix) ? in.raw_path.substr(kPrefix.size()) : in.Param("filepath");
  if (path.empty()) path = "/";
  if (path.front() != '/') path.insert(0, "/");
  return path;
}

// The caller's own bearer token is for this server, never for the media server.
bool OurBearer(std::string_view name, std::string_view value) {
  return IEq(name, "Authorization") && value.size() >= 7 && IEq(value.substr(0, 7), "Bearer ");
}

// The media server's player websocket, relayed frame by frame.
void ForwardUpgrade(const ProxyTarget& target, web::Context& c) {
  const web::Request& in = c.req();
  const std::string url = ProxyURL(target, BelowPrefix(in), StripTokenQuery(in.raw_query));
  const std::string origin = target.scheme + "://" + target.authority;
  std::string forwarded_for;
  for (const std::string& v : in.headers.Values("X-Forwarded-For")) {
    forwarded_for += (forwarded_for.empty() ? "" : ", ") + v;
  }
  if (!in.peer_ip.empty()) forwarded_for += (forwarded_for.empty() ? "" : ", ") + in.peer_ip;
  RelayWebSocket(c, target, url.substr(origin.size()), forwarded_for);
}

void Forward(const ProxyTarget& target, const ProxyDeadlines& deadlines, web::Context& c) {
  web::Request& in = c.req();
  const std::string path = BelowPrefix(in);

  httpclient::Request up;
  up.method = in.method;
  up.url = ProxyURL(target, path, StripTokenQuery(in.raw_query));
  up.body = in.body;
  up.connect_timeout = std::chrono::seconds(10);
  std::vector<std::string> connection = in.headers.Values("Connection");
  std::string forwarded_for;
  for (const auto& [name, value] : in.headers.All()) {
    if (HopByHop(name) || NamedByConnection(name, connection) || IEq(name, "Host") ||
        IEq(name, "Content-Length") || IEq(name, "Expect") || OurBearer(name, value)) {
      continue;
    }
    if (IEq(name, "X-Forwarded-For")) {
      forwarded_for += (forwarded_for.empty() ? "" : ", ") + value;
      continue;
    }
    up.headers.emplace_back(name, value);
  }
  up.headers.emplace_back("Host", target.host);
  if (!in.peer_ip.empty()) {
    forwarded_for += (forwarded_for.empty() ? "" : ", ") + in.peer_ip;
  }
  if (!forwarded_for.empty()) up.headers.emplace_back("X-Forwarded-For", forwarded_for);

  // The call runs on this request's fiber: waiting for the media server yields, and a client
  // that leaves cancels it (looked at about once a second while nothing arrives).
  up.first_byte_timeout = deadlines.first_byte;
  up.idle_timeout = deadlines.idle;
  up.cancelled = c.ClientGoneCheck();
  auto call = std::make_shared<httpclient::Call>(std::move(up));
  bool streams = false;
  try {
    streams = call->Start();
  } catch (const httpclient::TransportError& e) {
    // Nothing has been sent to the client yet.
    if (e.timed_out()) throw web::HttpError(504, "go2rtc timeout");
    c.String(502, "go2rtc unavailable");
    return;
  } catch (const httpclient::Aborted&) {
    // The client has gone: whatever is answered reaches nobody.
    c.String(502, "go2rtc unavailable");
    return;
  }
  web::Response& res = c.res();
  const httpclient::Response& head = call->response();
  res.status = head.status;
  if (!streams) {
    CopyReplyHeaders(head.headers, res, false);
    res.body = head.body;
    res.written = true;
    return;
  }
  CopyReplyHeaders(head.headers, res, true);
  // The body goes to the client as it arrives, read from the media server no faster than the
  // client takes it. A client that stops reading is cut by the engine's write rule, which ends the
  // call; a media server that stalls past the idle deadline cuts the reply short.
  res.stream = [call](web::StreamWriter& w) {
    try {
      call->Body([&w](std::string_view chunk) { return w.Write(chunk); });
    } catch (const httpclient::Aborted&) {
      // The client went away (or stopped reading): the media server's call is closed.
    }
  };
  res.written = true;
}

}  // namespace

std::optional<ProxyTarget> ParseProxyTarget(std::string_view address) {
  std::string a = text::TrimSpace(address);
  size_t sep = a.find("://");
  if (sep == std::string::npos || !SchemeChars(std::string_view(a).substr(0, sep))) {
    return std::nullopt;
  }
  ProxyTarget t;
  t.scheme = a.substr(0, sep);
  std::string rest = a.substr(sep + 3);
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  size_t end = rest.find_first_of("/?");
  t.authority = rest.substr(0, end);
  rest = end == std::string::npos ? "" : rest.substr(end);
  size_t at = t.authority.rfind('@');
  t.host = at == std::string::npos ? t.authority : t.authority.substr(at + 1);
  if (t.host.empty()) return std::nullopt;
  size_t q = rest.find('?');
  t.path = rest.substr(0, q);
  if (q != std::string::npos) t.query = rest.substr(q + 1);
  return t;
}

std::string ProxyURL(const ProxyTarget& target, std::string_view path, std::string_view query) {
  std::string joined = target.path;
  bool a = joined.ends_with('/');
  bool b = path.starts_with('/');
  if (a && b) {
    joined.append(path.substr(1));
  } else if (!a && !b) {
    joined.append("/").append(path);
  } else {
    joined.append(path);
  }
  std::string url = target.scheme + "://" + target.authority + joined;
  if (!target.query.empty() && !query.empty()) {
    url += "?" + target.query + "&" + std::string(query);
  } else if (!target.query.empty() || !query.empty()) {
    url += "?" + (target.query.empty() ? std::string(query) : target.query);
  }
  return url;
}

bool Go2rtcRequestAllowed(std::string_view method, std::string_view raw_path, bool upgrade) {
  if (method != "GET" && method != "HEAD") return false;
  // Decode, then resolve "." and ".." segments; a path that climbs above the root is refused.
  const std::string decoded = web::UrlDecode(raw_path, false);
  if (decoded.find('%') != std::string::npos && decoded != raw_path) return false;  // double
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= decoded.size()) {
    size_t j = decoded.find('/', i);
    if (j == std::string::npos) j = decoded.size();
    std::string_view seg(decoded.data() + i, j - i);
    if (seg == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.emplace_back(seg);
    }
    i = j + 1;
  }
  const bool api = !parts.empty() && parts[0] == "api";
  if (upgrade) return method == "GET" && api && parts.size() == 2 && parts[1] == "ws";
  if (!api) return true;
  if (parts.size() == 2) {
    const std::string& name = parts[1];
    return name == "ws" || name == "frame.jpeg" || name.starts_with("stream.");
  }
  return parts.size() >= 3 && parts[1] == "hls";
}

std::string StripTokenQuery(std::string_view raw_query) {
  std::string out;
  size_t start = 0;
  while (start <= raw_query.size()) {
    size_t amp = raw_query.find('&', start);
    if (amp == std::string_view::npos) amp = raw_query.size();
    std::string_view pair = raw_query.substr(start, amp - start);
    const std::string key = web::UrlDecode(pair.substr(0, pair.find('=')), true);
    if (!pair.empty() && key != "token" && key != "access_token") {
      if (!out.empty()) out.push_back('&');
      out.append(pair);
    }
    start = amp + 1;
  }
  return out;
}

bool RegisterGo2rtcProxy(web::Group* engine, std::string_view address,
                         std::vector<web::Handler> token_check, ProxyDeadlines deadlines) {
  if (engine == nullptr || token_check.empty()) return false;
  std::optional<ProxyTarget> target = ParseProxyTarget(address);
  if (!target) return false;
  std::vector<web::Handler> chain;
  // Every refusal of the token steps reads the same: the player needs nothing more.
  chain.emplace_back([](web::Context& c) {
    c.Next();
    if (c.Find<Reached>() == nullptr && c.res().status == 401) c.Error(401, "unauthorized");
  });
  for (web::Handler& h : token_check) chain.push_back(std::move(h));
  web::Group group = engine->Sub("", std::move(chain));
  group.Any("/go2rtc/*filepath", [t = *target, deadlines](web::Context& c) {
    c.Put(Reached{});
    const web::Request& in = c.req();
    const bool upgrade = !in.Header("Upgrade").empty();
    if (!Go2rtcRequestAllowed(in.method, BelowPrefix(in), upgrade)) {
      throw web::HttpError(403, "forbidden");
    }
    if (upgrade) {
      ForwardUpgrade(t, c);
    } else {
      Forward(t, deadlines, c);
    }
  });
  return true;
}

}  // namespace orvella::media
