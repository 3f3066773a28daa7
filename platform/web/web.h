// The web engine that handlers see: request, response, per-request context, middleware chain,
// route groups. Beast and Asio stay inside the engine's sources (engine.cpp and friends).
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/web/errors.h"

namespace orvella::web {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Case-insensitive header names, insertion order kept; a name may repeat.
class Headers {
 public:
  // First value of the name, or empty.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  // Replaces every value of the name.
  void Set(std::string name, std::string value);
  void Add(std::string name, std::string value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& All() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// The body of a row whose rule streams it (BodyRule::streamed): not read before the handler,
// which takes it piece by piece. Each read must receive bytes within the engine's progress time
// (the write timeout), so a client that stops sending is cut while a slow one is not.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // The length the request states, when it states one (else the body is chunked).
  virtual std::optional<uint64_t> Length() const = 0;
  // Appends the next bytes of the body (at most about `max`) to `out`; false once the body has
  // ended. Throws BodyReadError when the client stops sending, goes away, or sends more than the
  // row's limit; the connection is then closed after the reply.
  virtual bool Read(std::string& out, size_t max) = 0;
  // Whether the whole body has been read.
  virtual bool Done() const = 0;
};

class BodyReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body went past the row's limit (a chunked one: a stated length is refused before).
class BodyTooLarge : public BodyReadError {
 public:
  BodyTooLarge() : BodyReadError("request body too large") {}
};

// A row's own rule for its request body (Group::Body), in place of the engine's limits.
struct BodyRule {
  // The largest body, whatever the content type; a larger one answers 413 {"error": "request
  // body too large"}, a stated length before any byte is read.
  uint64_t limit = 0;
  // The body is handed to the handler unread, as Request::body_stream.
  bool streamed = false;
};

struct Request {
  std::string method;     // "GET", "POST", ...
  std::string target;     // as received: path and query
  std::string path;       // percent-decoded path, not cleaned
  std::string raw_path;   // path as received (still encoded)
  std::string raw_query;  // text after '?', undecoded
  Headers headers;
  std::string body;
  // The body of a streamed row (BodyRule::streamed); null for every other row, whose body is
  // read whole into `body` before the chain runs.
  std::shared_ptr<BodyStream> body_stream;
  std::string peer_ip;  // the connection's remote address (no port)
  uint16_t peer_port = 0;
  std::string client_ip;                      // after the trusted-proxy rule
  std::map<std::string, std::string> params;  // path variables by name (without ':' / '*')

  std::string Param(const std::string& name) const;
  // First value of a query key, decoded; empty when absent.
  std::string Query(std::string_view key) const;
  std::optional<std::string> QueryOpt(std::string_view key) const;
  std::vector<std::string> QueryAll(std::string_view key) const;
  // Whether every decoded query key and value is valid UTF-8.
  bool QueryIsText() const;
  std::string Header(std::string_view name) const { return headers.Get(name); }
};

// A body that is not held in memory: a file served with ranges and conditional requests.
struct FileBody {
  std::string path;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A streamed reply: the engine calls the producer in the request's fiber once the reply's head is
// out; the writer sends each piece immediately (chunked), the fiber yielding until it is written,
// so a producer that reads a peer as it writes holds no thread and reads no faster than the client
// takes the bytes. Write returns false once the client has gone (or made no progress for the
// write timeout). A reply
// whose headers state a decimal "Content-Length" is sent unchunked with that length: bytes past
// it are refused (Write returns false), and a producer that ends short of it closes the
// connection.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual bool Write(std::string_view data) = 0;
  virtual bool Flush() = 0;
};
using StreamProducer = std::function<void(StreamWriter&)>;

// ---- Websockets
//
// A handler upgrades its request with Context::UpgradeWebSocket and gets a WebSocket, which the
// engine drives on the connection's I/O thread: one read at a time, each inbound message handed
// to the owner on a worker; one write at a time, pulled from the owner's outbox whenever the
// owner wakes the socket; a ping frame every ping period; the connection cut when no pong came
// for the pong wait or a write took longer than the write wait.

struct WebSocketOptions {
  // A longer inbound message ends the connection.
  size_t read_limit = 4096;
  // The read deadline, from the start and moved again by each pong frame (nothing else moves it).
  std::chrono::seconds pong_wait{60};
  // A ping frame with an empty body this often.
  std::chrono::seconds ping_period{45};
  // Each write (message, ping, close frame) must be done within this, else the connection is cut.
  std::chrono::seconds write_wait{10};
  // The socket's write buffer.
  size_t write_buffer = 1024;
};

// What the write side takes next from its owner.
struct WebSocketOut {
  // One message to write: a text message, or a binary one when `binary` is set.
  std::shared_ptr<const std::string> text;
  bool binary = false;
  // No message and the outbox is closed for good: a close frame with an empty body is written
  // and the connection ends.
  bool closed = false;
};

struct WebSocketCallbacks {
  // The next outgoing message, without waiting (neither text nor closed: nothing waits). Called
  // on the I/O thread.
  std::function<WebSocketOut()> next;
  // Each inbound message, text or binary frames alike; on a worker, one at a time: the next read
  // starts when it returns.
  std::function<void(std::string_view data)> on_message;
  // The same with whether the message came as binary frames; when set, called in place of
  // on_message.
  std::function<void(std::string_view data, bool binary)> on_frame;
  // Once, when the connection has ended (read or write failure, deadline, close), on a worker.
  std::function<void()> on_close;
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // Starts reading, writing and pinging; call once. Nothing is read or written before.
  virtual void Run(WebSocketCallbacks callbacks) = 0;
  // Something waits in the outbox (or it closed): the write side pulls again. Any thread; never
  // waits.
  virtual void Wake() = 0;
  // Cuts the connection. Any thread.
  virtual void Close() = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::optional<FileBody> file;
  StreamProducer stream;
  bool written = false;  // a reply was chosen (status/body set by a writer helper)
  // Set by the engine for a request that may become a websocket (Context::UpgradeWebSocket).
  std::function<std::shared_ptr<WebSocket>(const WebSocketOptions&)> upgrade;
  // The connection now belongs to a websocket (or its failed handshake was answered): the
  // engine writes no reply.
  bool upgraded = false;
  // Set by the engine: whether the client has gone away (Context::ClientGone).
  std::function<bool()> client_gone;
};

class Context;
using Handler = std::function<void(Context&)>;

class Context {
 public:
  Context(Request& req, Response& res) : req_(req), res_(res) {}

  Request& req() { return req_; }
  const Request& req() const { return req_; }
  Response& res() { return res_; }

  // Middleware chain.
  void Next();
  void Abort() { aborted_ = true; }
  bool IsAborted() const { return aborted_; }

  // Per-request values shared by middleware and handlers, one slot per type (the caller's
  // claims, the user's access, ...): Put replaces the slot, Find reads it or gives null.
  template <class T>
  void Put(T value) {
    values_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  const T* Find() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

  // Runs the route's look-ahead step (Group::Ahead) once, if it has one: a step that only sends
  // the statements its handler will read, so that they travel in one round trip with the
  // statements of the chain before the handler (the caller's account). The request chain calls
  // it once the caller is known; a failing step is ignored (the handler reads as usual).
  void RunAhead();

  // The route's pattern as registered ("/api/v1/users/:id"); empty for an unmatched request.
  const std::string& RoutePattern() const { return route_pattern_; }
  // The 500 text of a failure that no error mapper knows: the route's own, as registered. A
  // handler with several steps may name the failing step's text before running it.
  void SetFailText(std::string_view text) { fail_text_ = std::string(text); }
  const std::string& FailText() const { return fail_text_; }

  // Replies. Each sets status, body and content type and marks the reply written.
  void JSON(int status, const ojson& body);
  void JSON(int status, const json& body);
  void Error(int status, std::string_view error);  // {"error": error}
  void String(int status, std::string_view text,
              std::string_view content_type = "text/plain; charset=utf-8");
  void Data(int status, std::string_view content_type, std::string body);
  void Status(int status);  // no body
  void Redirect(int status, std::string_view location);
  void SetHeader(std::string name, std::string value) {
    res_.headers.Set(std::move(name), std::move(value));
  }
  // Serves a file: content type by extension (else sniffed), Last-Modified, conditional and
  // range requests. Missing file 404 "404 page not found", refused 403, other errors 500.
  void File(const std::string& path);
  void Stream(int status, std::string_view content_type, StreamProducer producer);
  // Answers the request with the websocket handshake (any Origin, no sub-protocol, no
  // compression) and gives the socket, not yet running; null when the handshake failed, whose
  // reply the websocket layer has written itself. Either way no other reply follows. A row that
  // runs inline cannot upgrade: 500 {"error": "websocket unavailable"} and null.
  std::shared_ptr<WebSocket> UpgradeWebSocket(const WebSocketOptions& options = {});
  // Aborts the chain with a JSON error reply.
  void AbortWithError(int status, std::string_view error) {
    Error(status, error);
    Abort();
  }
  void AbortWithJSON(int status, const ojson& body) {
    JSON(status, body);
    Abort();
  }

  // Whether the client has gone away (closed or reset its connection) while its request runs: a
  // look at the connection that never waits. A relay waiting for a peer polls it, so the peer's
  // call ends soon after the client has left. Always false for a row that runs inline.
  bool ClientGone() const { return res_.client_gone && res_.client_gone(); }
  // The same look as a function that stays usable until the reply has been sent, a streamed
  // reply's producer included (for a peer call's cancel check).
  std::function<bool()> ClientGoneCheck() const {
    if (!res_.client_gone) return [] { return false; };
    return res_.client_gone;
  }

  std::string Param(const std::string& name) const { return req_.Param(name); }
  std::string Query(std::string_view key) const { return req_.Query(key); }
  const std::string& ClientIP() const { return req_.client_ip; }

  // Internal: set by the engine before running the chain.
  void SetChain(const std::vector<Handler>* chain) {
    chain_ = chain;
    index_ = 0;
  }
  void SetRoute(std::string pattern, std::string fail_text) {
    route_pattern_ = std::move(pattern);
    fail_text_ = std::move(fail_text);
  }
  void SetAhead(const Handler* ahead) { ahead_ = ahead; }

 private:
  Request& req_;
  Response& res_;
  std::map<std::type_index, std::any> values_;
  std::string route_pattern_;
  std::string fail_text_;
  const std::vector<Handler>* chain_ = nullptr;
  const Handler* ahead_ = nullptr;
  size_t index_ = 0;
  bool aborted_ = false;
};

class Router;

// A path prefix with a middleware chain. Sub-groups copy the parent's chain when created.
// Where a row was registered, for the route dump: the guard group it was registered on and the
// source file that registered it.
struct RowOrigin {
  std::string group;
  std::string file;
};

// One registered row as the route dump lists it.
struct RouteRow {
  std::string method;
  std::string pattern;
  std::string group;
  std::string file;
};

class Group {
 public:
  Group Sub(std::string_view prefix, std::vector<Handler> middleware = {}) const;
  // The same group under a name: the guard group of the rows registered on it in the route dump.
  Group Named(std::string_view name) const;
  void Use(Handler middleware) { chain_.push_back(std::move(middleware)); }
  // Registers a row. `fail_text` is the route's 500 text ("list failed"): an error that no
  // mapper knows is logged and answered {"error": fail_text}. Without one, such an error is a
  // panic: 500 with an empty body. `where` names the registering file in the route dump.
  void Handle(std::string_view method, std::string_view path, Handler handler,
              std::string_view fail_text = {},
              std::source_location where = std::source_location::current());
  void GET(std::string_view path, Handler h, std::string_view fail_text = {},
           std::source_location where = std::source_location::current()) {
    Handle("GET", path, std::move(h), fail_text, where);
  }
  void POST(std::string_view path, Handler h, std::string_view fail_text = {},
            std::source_location where = std::source_location::current()) {
    Handle("POST", path, std::move(h), fail_text, where);
  }
  void PUT(std::string_view path, Handler h, std::string_view fail_text = {},
           std::source_location where = std::source_location::current()) {
    Handle("PUT", path, std::move(h), fail_text, where);
  }
  void PATCH(std::string_view path, Handler h, std::string_view fail_text = {},
             std::source_location where = std::source_location::current()) {
    Handle("PATCH", path, std::move(h), fail_text, where);
  }
  void DELETE_(std::string_view path, Handler h, std::string_view fail_text = {},
               std::source_location where = std::source_location::current()) {
    Handle("DELETE", path, std::move(h), fail_text, where);
  }
  // The nine methods bound to one handler.
  void Any(std::string_view path, Handler h,
           std::source_location where = std::source_location::current());
  // A row whose chain never blocks (no store, no outside call, no slow work): it runs on the
  // I/O thread that read the request instead of waiting for a worker, so it answers even while
  // every worker is busy.
  void Inline(std::string_view method, std::string_view path, Handler h,
              std::source_location where = std::source_location::current());
  // Gives the row `method path` (registered before or after) a look-ahead step: it runs when the
  // chain calls Context::RunAhead, before the caller is checked, and may only send statements
  // (pg::Pool::Send) and Put their pending results for the handler. It must not change anything
  // nor answer.
  void Ahead(std::string_view method, std::string_view path, Handler ahead);
  // Gives the row `method path` (registered before or after) its own body rule: a limit that
  // holds whatever the content type, and whether the body reaches the handler unread.
  void Body(std::string_view method, std::string_view path, BodyRule rule);
  const std::string& prefix() const { return prefix_; }

 private:
  friend class Router;
  Group(Router* router, std::string prefix, std::vector<Handler> chain, std::string name)
      : router_(router),
        prefix_(std::move(prefix)),
        chain_(std::move(chain)),
        name_(std::move(name)) {}
  Router* router_;
  std::string prefix_;
  std::vector<Handler> chain_;
  std::string name_;
};

// One matched route: its full handler chain and bound variables.
struct Match {
  const std::vector<Handler>* chain = nullptr;
  std::string pattern;
  std::string fail_text;
  std::map<std::string, std::string> params;
};

// A request's row as the router found it, kept by the engine so that a request is looked up
// once: for its row's body rule (before the body is read), whether it runs inline, and its chain.
class RowMatch {
 public:
  // Whether this is the lookup of that method and path.
  bool Matches(std::string_view method, std::string_view path) const {
    return valid_ && method == method_ && path == path_;
  }
  // Forgets the lookup (the next request is looked up anew).
  void Clear() { valid_ = false; }

 private:
  friend class Router;
  struct Param {
    const std::string* name;
    size_t at;
    size_t size;
  };
  bool valid_ = false;
  std::string method_;
  std::string path_;
  const void* route_ = nullptr;  // the router's row; null: none
  std::vector<Param> params_;    // as places in path_
};

// Route table with per-method trees. Static segments win over variables at one position;
// ":name" binds one segment, "*name" the rest of the path (leading slash included).
class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Engine-wide middleware: runs before every route and before the 404 of an unmatched request.
  void Use(Handler middleware);
  // The root group (no prefix) whose chain is empty: engine-wide middleware is not copied into
  // groups, it wraps everything.
  Group Root() { return Group(this, "", {}, "root"); }
  // Registers a row; a duplicate method+pattern or two names for one variable position throws
  // std::logic_error (a programming error, fatal at start).
  void Add(std::string_view method, std::string_view pattern, std::vector<Handler> chain,
           std::string_view fail_text = {}, bool run_inline = false, RowOrigin origin = {});
  // Every registered row in the order of registration.
  std::vector<RouteRow> Rows() const;
  // Sets the look-ahead step of a row (Group::Ahead); the row may come later.
  void SetAhead(std::string_view method, std::string_view pattern, Handler ahead);
  // Whether the request's row runs on the I/O thread (Group::Inline).
  bool RunsInline(std::string_view method, std::string_view path) const;
  // Sets the body rule of a row (Group::Body); the row may come later.
  void SetBodyRule(std::string_view method, std::string_view pattern, BodyRule rule);
  // Looks up the row of a method and path (found or not) into `out`, and what the engine asks
  // of it before it serves the request.
  void Locate(std::string_view method, std::string_view path, RowMatch& out) const;
  static bool RunsInline(const RowMatch& m);
  // The body rule of the row, when it has one.
  static std::optional<BodyRule> BodyRuleFor(const RowMatch& m);

  std::optional<Match> Find(std::string_view method, std::string_view path) const;
  // Serves one request: match, trailing-slash redirect, or engine-wide chain + 404.
  // An exception escaping a step becomes the reply in one place: an HttpError is written as it
  // stands; an error a mapper knows becomes the mapper's reply; any other error answers the
  // route's 500 text (logged through the error hook) or, without one, 500 with an empty body
  // (a panic, logged through the panic hook).
  void Serve(Request& req, Response& res) const;
  // The same with the request's row already looked up (a lookup of another method or path is
  // done again).
  void Serve(Request& req, Response& res, const RowMatch& m) const;
  size_t RouteCount() const;

  // A mapper writes the reply of a domain error it knows and returns true; false passes the
  // error on. Mappers are tried in the order they were added.
  using ErrorMapper = std::function<bool(const std::exception&, Context&)>;
  void MapErrors(ErrorMapper mapper);
  // Maps every error of type E (derived ones too) to {"error": e.what()} with `status`.
  template <class E>
  void MapError(int status) {
    MapErrors([status](const std::exception& e, Context& c) {
      if (dynamic_cast<const E*>(&e) == nullptr) return false;
      c.Error(status, e.what());
      return true;
    });
  }

  // Called once for an error answered with the route's 500 text, after the reply is set.
  using ErrorHook = std::function<void(const Context&, const std::exception& cause)>;
  void OnError(ErrorHook hook);

  // Called (on the request's thread) with the text of an exception that escaped a request's
  // chain, after the 500 is set. Without a hook one line goes to standard error.
  using PanicHook = std::function<void(const Request&, std::string_view what)>;
  void OnPanic(PanicHook hook);

 private:
  void Run(Context& ctx, const std::vector<Handler>& chain) const;
  bool Answer(Context& ctx, const std::exception& e) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<Handler> global_;
};

// Trusted proxies: addresses or CIDR ranges. Parse throws std::invalid_argument naming the entry.
class TrustedProxies {
 public:
  TrustedProxies() = default;
  explicit TrustedProxies(const std::vector<std::string>& entries);
  bool Contains(std::string_view ip) const;
  // The client address of a request from `peer` with these forwarding headers.
  std::string ClientIP(std::string_view peer, const Headers& headers) const;
  // A connection's peer as ClientIP reads it, worked out once for all of its requests.
  struct Peer {
    std::string text;      // the address in its usual form (or as given when not one)
    bool trusted = false;  // a proxy whose forwarding headers count
  };
  Peer ForPeer(std::string_view peer) const;
  std::string ClientIP(const Peer& peer, const Headers& headers) const;

 private:
  struct Net {
    bool v6 = false;
    uint8_t addr[16]{};
    int bits = 0;
  };
  std::vector<Net> nets_;
};

bool IsLoopback(std::string_view ip);
// True when the connection's peer and every forwarded client address (X-Forwarded-For,
// X-Real-IP, X-Client-IP, True-Client-IP, CF-Connecting-IP, X-Cluster-Client-IP, and each "for="
// of Forwarded) are loopback addresses.
bool IsLocalRequest(const Request& req);

struct ServerOptions {
  std::string addr = ":8080";               // host:port; empty host = all interfaces
  int io_threads = 2;                       // accept / parse / write
  int worker_threads = 16;                  // handler pool
  std::chrono::seconds header_timeout{10};  // whole header must arrive within this
  std::chrono::seconds read_timeout{30};    // whole request, body included; also keep-alive idle
  uint64_t body_limit = 64ull << 20;        // larger bodies answer 413
  uint64_t json_body_limit = 4ull << 20;    // the same for a JSON body (Content-Type */json)
  // A reply that makes no progress for this long (a client that does not read) closes the
  // connection.
  std::chrono::seconds write_timeout{30};
  // Open connections at most; 0: the open-file limit less a reserve. At the limit the connection
  // that has waited longest without progress is closed to make room for a new one.
  size_t max_connections = 0;
  TrustedProxies trusted_proxies;
};

// The HTTP server: Asio acceptor and connections, handlers on a worker pool.
class Server {
 public:
  Server(ServerOptions options, std::shared_ptr<const Router> router);
  ~Server();
  // Binds and serves until Shutdown; throws std::runtime_error when the address can't be bound.
  // Returns once Shutdown has finished (or at once when Shutdown ran before it).
  void ListenAndServe();
  // Binds now (so the caller knows the port); ListenAndServe then serves on it.
  void Listen();
  uint16_t Port() const;
  // Stops accepting, closes idle connections, waits until `deadline` for in-flight requests.
  // Returns false when some were still running at the deadline. Callable from any thread;
  // a second call returns the first one's result.
  bool Shutdown(std::chrono::steady_clock::time_point deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-decoding helpers used by the engine and handlers. UrlDecode keeps a malformed
// escape as it stands; UrlEncode escapes for a query component (a blank becomes '+').
std::string UrlDecode(std::string_view s, bool plus_as_space);
std::string UrlEncode(std::string_view s);
// Content type for a file name's extension (case-insensitive), or empty when unknown.
std::string MimeTypeByExtension(std::string_view path);

}  // namespace orvella::web
