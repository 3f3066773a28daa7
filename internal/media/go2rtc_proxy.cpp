/*
 * Relays requests below "/go2rtc" to one media server, after the token steps handed in at
 * registration. The route checks method and path with Go2rtcRequestAllowed, then an Upgrade header
 * decides between ForwardUpgrade for the player's websocket and Forward for plain HTTP. Forward
 * runs the upstream call on a Relay's worker thread and waits until the reply's head arrives or
 * the call ends. With a head, the worker fills a queue of chunks that Pump empties towards the
 * client, both under one mutex. Without a head, the finished reply is copied in one go, or a 502
 * is sent when the call threw.
 */
#include "internal/media/go2rtc_proxy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/media/ws_relay.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/web/errors.h"
#include "platform/fiber/fiber.h"

namespace orvella::media {
namespace {

constexpr std::string_view kPrefix = "/go2rtc";
// Reply bytes held for a client that reads slower than the media server sends.
constexpr size_t kRelayBuffer = 1 << 20;

bool IEq(std::string_view a, std::string_view b) {
  // The sizes must match first, because std::equal reads as many characters of b as a has. The
  // casts matter as well: tolower on a negative char is undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Headers that belong to one connection and are never relayed.
bool HopByHop(std::string_view name) {
  for (std::string_view h : {"Connection", "Keep-Alive", "Proxy-Authenticate",
                             "Proxy-Authorization", "Proxy-Connection", "TE", "Trailer",
                             "Transfer-Encoding", "Upgrade"}) {
    if (IEq(name, h)) return true;
  }
  return false;
}

// The header names that a Connection header lists are hop-by-hop too.
bool NamedByConnection(std::string_view name, const std::vector<std::string>& connection) {
  for (const std::string& value : connection) {
    size_t start = 0;
    // "close, X-Foo" is read as "close" and "X-Foo". After the last comma the end of the value
    // closes the name, and start then passes size() and ends the loop.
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
  // The first character must be a letter, so "1http" and an empty scheme are refused.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.';
  });
}

// One relayed request: the upstream call runs on its own thread and hands the reply over piece
// by piece, holding at most kRelayBuffer bytes for a slow client.
struct Relay {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> chunks;
  // Sum of the sizes in chunks. Both change together under mu, since sink decides by this number
  // whether it has to wait.
  size_t buffered = 0;
  bool head = false;  // a successful reply's status and headers arrived; its body streams
  bool done = false;
  int status = 0;
  httpclient::ResponseHeaders headers;
  httpclient::Response reply;  // the whole reply when it did not stream
  std::exception_ptr error;
  // Atomic because cancelled reads it without taking mu.
  std::atomic<bool> gone{false};
  std::thread worker;

  ~Relay() {
    // The worker holds a plain pointer to this object, so it has to be joined before the members
    // are destroyed.
    gone = true;
    cv.notify_all();
    if (worker.joinable()) worker.join();
  }

  void Run(httpclient::Request req) {
    req.on_head = [this](int s, const httpclient::ResponseHeaders& h) {
      std::lock_guard lock(mu);
      head = true;
      status = s;
      headers = h;
      cv.notify_all();
    };
    req.sink = [this](std::string_view chunk) {
      std::unique_lock lock(mu);
      // Room is tested before the chunk is added, so one chunk of any size is taken while buffered
      // is below the limit, and the sum may pass it by that chunk. Waiting here holds up the
      // upstream read, which is what slows the media server down to the client's pace.
      cv.wait(lock, [&] { return buffered < kRelayBuffer || gone; });
      if (gone) return false;
      buffered += chunk.size();
      chunks.emplace_back(chunk);
      cv.notify_all();
      return true;
    };
    req.cancelled = [this] { return gone.load(); };
    httpclient::Response res;
    std::exception_ptr err;
    try {
      res = httpclient::Do(req);
    } catch (...) {
      // An exception that left the thread's function would end the process, so it is kept for
      // Forward to turn into a 502.
      err = std::current_exception();
    }
    // reply and error are set under the same lock as done, so whoever sees done under mu sees them
    // complete.
    std::lock_guard lock(mu);
    reply = std::move(res);
    error = err;
    done = true;
    cv.notify_all();
  }

  // Streams the body to the client until the upstream reply ends or the client goes.
  void Pump(web::StreamWriter& w) {
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(mu);
        // Pump alone takes chunks out, so the queue cannot run empty again between the wait's end
        // and the new lock.
        if (chunks.empty() && !done) {
          // The upstream thread has not delivered yet: wait on the blocking pool, not here.
          lock.unlock();
          fiber::Offload([&] {
            std::unique_lock wait(mu);
            cv.wait(wait, [&] { return !chunks.empty() || done; });
          });
          lock.lock();
        }
        // Still empty after the wait means done is set and everything queued was delivered. Chunks
        // that were waiting when the upstream ended are sent first.
        if (chunks.empty()) return;
        chunk = std::move(chunks.front());
        chunks.pop_front();
        buffered -= chunk.size();
        cv.notify_all();
      }
      // Written with mu released, so the worker can go on queueing while the client is slow. Once
      // a write fails, sink answers false and cancelled answers true, which is how the upstream
      // call learns of it.
      if (!w.Write(chunk)) {
        gone = true;
        cv.notify_all();
        return;
      }
    }
  }
};

void CopyReplyHeaders(const httpclient::ResponseHeaders& from, web::Response& to, bool keep_length) {
  std::vector<std::string> connection = from.Values("Connection");
  for (const auto& [name, value] : from.entries()) {
    if (HopByHop(name) || NamedByConnection(name, connection)) continue;
    // A streamed reply keeps the upstream's length because its body passes through in pieces. For
    // a whole reply the header is left out and the body is set as one string.
    if (!keep_length && IEq(name, "Content-Length")) continue;
    to.headers.Add(name, value);
  }
}

// Marks a request that passed the token steps and reached the proxy itself.
struct Reached {};

// The path below "/go2rtc", as received (still encoded), "/" when empty.
std::string BelowPrefix(const web::Request& in) {
  // "/go2rtc/api/ws" becomes "/api/ws". The raw path is preferred because it keeps the client's
  // encoding, which Go2rtcRequestAllowed has to decode itself.
  std::string path = in.raw_path.starts_with(kPrefix) ? in.raw_path.substr(kPrefix.size())
                                                      : in.Param("filepath");
  if (path.empty()) path = "/";
  if (path.front() != '/') path.insert(0, "/");
  return path;
}

// The caller's own bearer token is for this server, never for the media server.
bool OurBearer(std::string_view name, std::string_view value) {
  // The scheme is matched in any letter case, so "bearer abc" is held back, while "Basic ..."
  // credentials go on to the media server.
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

void Forward(const ProxyTarget& target, web::Context& c) {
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
    // Host is replaced below by the target's own. X-Forwarded-For is collected from all its
    // headers, so that one header goes out with the peer's address last.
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

  auto relay = std::make_shared<Relay>();
  // The thread gets a plain pointer, not a share of the relay. A share would let the worker hold
  // the last reference, and the destructor would then try to join its own thread.
  relay->worker = std::thread([r = relay.get(), up = std::move(up)]() mutable { r->Run(std::move(up)); });
  // The waits block: in a fiber they run on the blocking pool.
  fiber::Offload([&] {
    std::unique_lock lock(relay->mu);
    // A short reply may have set both flags by now. head is tested first, so such a reply still
    // streams and its queued chunks are not lost.
    relay->cv.wait(lock, [&] { return relay->head || relay->done; });
    if (!relay->head) {
      lock.unlock();
      // Joined here on the blocking pool, so that reply and error are final when read below and
      // the destructor finds nothing left to wait for.
      relay->worker.join();
    }
  });
  web::Response& res = c.res();
  if (!relay->head) {
    if (relay->error) {
      c.String(502, "go2rtc unavailable");
      return;
    }
    res.status = relay->reply.status;
    CopyReplyHeaders(relay->reply.headers, res, false);
    res.body = std::move(relay->reply.body);
    res.written = true;
    return;
  }
  res.status = relay->status;
  CopyReplyHeaders(relay->headers, res, true);
  // The stream function shares ownership, so the relay and its worker live until the engine drops
  // the function.
  res.stream = [relay](web::StreamWriter& w) { relay->Pump(w); };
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
  // The fragment goes first, so a "/" or "?" behind the "#" cannot be taken for the start of the
  // path or query.
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  size_t end = rest.find_first_of("/?");
  t.authority = rest.substr(0, end);
  rest = end == std::string::npos ? "" : rest.substr(end);
  // The last "@" counts, so in "u:p@w@h" the host is "h" and the rest is user information.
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
  // "/base/" with "/api" drops one slash, "/base" with "api" gains one, and in the remaining case
  // exactly one side brings it. An empty target path with "/api" takes that last way.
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
  // A "%" that remains after something was decoded is refused: "%252e%252e" decodes to "%2e%2e",
  // which a second decoding would turn into "..".
  if (decoded.find('%') != std::string::npos && decoded != raw_path) return false;  // double
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= decoded.size()) {
    size_t j = decoded.find('/', i);
    if (j == std::string::npos) j = decoded.size();
    std::string_view seg(decoded.data() + i, j - i);
    // "/x/../api/streams" resolves to "api", "streams" and is judged as an API path. Empty
    // segments are skipped, so "//api//ws" counts as "/api/ws", and "/../api" is refused because
    // nothing is left to go up from.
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
    // The dot in "stream." matters: "stream.mp4" passes, "streams" does not.
    return name == "ws" || name == "frame.jpeg" || name.starts_with("stream.");
  }
  // Something must follow "hls", so "/api/hls" and a bare "/api" are refused.
  return parts.size() >= 3 && parts[1] == "hls";
}

std::string StripTokenQuery(std::string_view raw_query) {
  std::string out;
  size_t start = 0;
  while (start <= raw_query.size()) {
    size_t amp = raw_query.find('&', start);
    if (amp == std::string_view::npos) amp = raw_query.size();
    std::string_view pair = raw_query.substr(start, amp - start);
    // The key is compared decoded, so "%74oken=x" is dropped as well. Pairs that stay are copied
    // as received: "src=a&token=b&&x=1" gives "src=a&x=1".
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
                         std::vector<web::Handler> token_check) {
  // Without token steps nothing is registered, so the route cannot exist unguarded by an empty
  // list.
  if (engine == nullptr || token_check.empty()) return false;
  std::optional<ProxyTarget> target = ParseProxyTarget(address);
  if (!target) return false;
  std::vector<web::Handler> chain;
  // Every refusal of the token steps reads the same: the player needs nothing more.
  chain.emplace_back([](web::Context& c) {
    // Runs the token steps and the proxy first, then looks at the result. A 401 that the media
    // server itself sent is left alone, since Reached is set by then.
    c.Next();
    if (c.Find<Reached>() == nullptr && c.res().status == 401) c.Error(401, "unauthorized");
  });
  for (web::Handler& h : token_check) chain.push_back(std::move(h));
  web::Group group = engine->Sub("", std::move(chain));
  group.Any("/go2rtc/*filepath", [t = *target](web::Context& c) {
    // Must come before the checks and the forwarding, or a 401 relayed from the media server would
    // be rewritten as a token refusal.
    c.Put(Reached{});
    const web::Request& in = c.req();
    const bool upgrade = !in.Header("Upgrade").empty();
    if (!Go2rtcRequestAllowed(in.method, BelowPrefix(in), upgrade)) {
      throw web::HttpError(403, "forbidden");
    }
    if (upgrade) {
      ForwardUpgrade(t, c);
    } else {
      Forward(t, c);
    }
  });
  return true;
}

}  // namespace orvella::media
