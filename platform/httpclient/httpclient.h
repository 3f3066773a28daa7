// Outbound HTTP client over libcurl.
//
// Do() is safe to call from many threads at once. Each call borrows a transfer handle from a small
// shared pool, so keep-alive connections are reused across calls.
//
// In a fiber a call never holds a thread: libcurl is driven with its multi interface from the
// calling fiber, which yields whenever the transfer waits on the network (one descriptor watched
// by the fiber's loop stands for every socket of the transfer), and the body sink runs in the
// fiber itself, so a sink that writes to a slow client simply reads the peer slower
// (backpressure). Outside a fiber the same transfer blocks the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvella::httpclient {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Receives the response body chunk by chunk. Return false to stop the transfer; Do() then throws
// Aborted. An exception thrown here stops the transfer and is rethrown by Do().
using BodySink = std::function<bool(std::string_view chunk)>;

// Response headers in the order received; names compare case-insensitively.
class ResponseHeaders {
 public:
  void Add(std::string name, std::string value);
  void Clear() { entries_.clear(); }
  // First value of the header, or "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  const Headers& entries() const { return entries_; }

 private:
  Headers entries_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Whole-call limit; 0 means none.
  std::chrono::milliseconds timeout{0};
  // Limit for making the connection; 0 means curl's default.
  std::chrono::milliseconds connect_timeout{0};
  // The reply's first byte must arrive within this from the start of the call; 0 means no limit.
  // Past it the call throws a TransportError that timed_out().
  std::chrono::milliseconds first_byte_timeout{0};
  // Once the reply has begun, the peer may stay silent at most this long (time the body sink
  // takes does not count); 0 means no limit. Past it the call throws a TransportError that
  // timed_out().
  std::chrono::milliseconds idle_timeout{0};

  // When set, the request body is streamed from this file instead of `body`.
  std::string body_file;
  // When set (and `body_file` is not), the request body of exactly `body_size` bytes is taken
  // from this source piece by piece as the peer takes it: it fills up to `max` bytes of `buf`
  // and returns how many it wrote. Returning 0 before `body_size` bytes ends the call with a
  // TransportError; an exception thrown here stops the transfer and is rethrown by Do(). In a
  // fiber the source runs in the fiber itself and may yield (a body relayed from a client).
  std::function<size_t(char* buf, size_t max)> body_source;
  int64_t body_size = 0;
  // When set, a successful reply (status 2xx) streams its body here and Response::body stays
  // empty. The body of any other reply is kept in Response::body, so that callers can read the
  // error text.
  BodySink sink;
  // Above 0: the body of a reply that is not a success is kept up to this many bytes; a longer
  // one stops the transfer and Do() throws Aborted.
  size_t error_body_limit = 0;
  // Called once with the status and headers of a successful reply just before its first chunk
  // reaches `sink` (a relay learns what to answer before the body arrives).
  std::function<void(int status, const ResponseHeaders& headers)> on_head;
  // Polled while the transfer runs (at least about once a second, also while no data arrives);
  // returning true stops it and Do() throws Aborted. For long-lived streams that must end from
  // elsewhere, such as at shutdown, or when the client they serve has gone.
  std::function<bool()> cancelled;
  // Follow 3xx replies up to this many times; 0 does not follow.
  int max_redirects = 0;
  // When set, the call connects only to addresses this accepts (the numeric address of each
  // connection curl is about to make, after the name is resolved, so a name that resolves anew
  // cannot lead elsewhere): no proxy, a fresh connection, not kept afterwards. A call that found
  // no accepted address throws PeerRefused.
  std::function<bool(const std::string& ip)> peer_allowed;
  // Check the server's TLS certificate and name.
  bool verify_tls = true;
};

struct Response {
  int status = 0;
  ResponseHeaders headers;
  std::string body;
};

// A transport failure (no HTTP reply): what() is curl's message.
class TransportError : public std::runtime_error {
 public:
  TransportError(const std::string& message, int curl_code)
      : std::runtime_error(message), curl_code_(curl_code) {}
  int curl_code() const { return curl_code_; }
  bool timed_out() const;

 private:
  int curl_code_;
};

// Every address the call could connect to was refused by Request::peer_allowed.
class PeerRefused : public TransportError {
 public:
  PeerRefused();
};

// The body sink or the cancel check asked to stop.
class Aborted : public std::runtime_error {
 public:
  Aborted() : std::runtime_error("transfer aborted by the receiver") {}
};

// Sends the request and returns the reply. Any HTTP status is a reply, not an error; transport
// failures throw TransportError.
Response Do(const Request& request);

// One call whose reply is taken in two steps, for a relay that answers with the reply's head
// before its body arrives: Start runs the call until the reply's head is in, Body then streams the
// rest of a successful reply. Both steps run on the calling fiber (or thread) and yield while they
// wait, as Do; use them on the same fiber. Destroying a Call before its reply has ended cancels
// the transfer (its connection is closed).
class Call {
 public:
  // `request.sink` and `request.on_head` are not used.
  explicit Call(Request request);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Runs the call until its reply's head is in. True: a successful reply (status 2xx) whose body
  // follows through Body; false: the reply is complete, response() holds it with its body.
  // Throws as Do.
  bool Start();
  // The reply's status and headers; after a false Start also its body.
  const Response& response() const;
  // After a true Start: streams the body to `sink` until the reply ends. Throws as Do: Aborted
  // when the sink returns false or the cancel check is true, TransportError on a failure or an
  // idle peer.
  void Body(const BodySink& sink);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Downloads the body of a successful reply (status 2xx) into `path`, written first to a temporary
// file beside it and renamed when complete. Any other reply leaves `path` untouched and is
// returned with its body. Request::sink must be empty.
Response DownloadToFile(Request request, const std::string& path);

// A request with a JSON body and "Content-Type: application/json".
Request JSONRequest(std::string method, std::string url, const nlohmann::json& body);
// POST of a JSON body.
Response PostJSON(const std::string& url, const nlohmann::json& body, Headers headers = {},
                  std::chrono::milliseconds timeout = std::chrono::milliseconds{0});
// POST of a body that is JSON text already (its keys in the caller's order), with
// "Content-Type: application/json" and the whole-call limit.
Response PostJSONText(const std::string& url, std::string body, std::chrono::milliseconds timeout);
// Parses the reply body as JSON; throws std::runtime_error with the parser's message.
nlohmann::json ParseJSON(const Response& response);

// A multipart/form-data body built in memory.
class Multipart {
 public:
  Multipart();  // random boundary
  explicit Multipart(std::string boundary);

  void AddField(std::string_view name, std::string_view value);
  void AddFile(std::string_view name, std::string_view filename, std::string_view content,
               std::string_view content_type = "application/octet-stream");
  // Reads the file at `path` into the body; `filename` defaults to its last path component.
  void AddFileFromPath(std::string_view name, const std::string& path,
                       std::string_view filename = {},
                       std::string_view content_type = "application/octet-stream");

  const std::string& boundary() const { return boundary_; }
  std::string ContentType() const;  // "multipart/form-data; boundary=..."
  std::string Body() const;         // the parts and the closing boundary

  // Fills the request's body and Content-Type header.
  void Apply(Request& request) const;

 private:
  void BeginPart(std::string_view disposition, std::string_view content_type);

  std::string boundary_;
  std::string parts_;
};

// The numeric addresses a host name (or a literal address in any form the resolver takes)
// resolves to, for TCP; empty when it does not resolve. In a fiber the lookup runs on the
// blocking pool.
std::vector<std::string> ResolveHost(const std::string& host);

// Percent-encodes for a query component (space as "+", like HTML forms).
std::string QueryEscape(std::string_view s);
// Percent-encodes for a path segment (space as "%20"; "/" encoded).
std::string PathEscape(std::string_view s);
// "a=1&b=x+y" from the pairs, in the given order.
std::string EncodeQuery(const Headers& params);

}  // namespace orvella::httpclient
