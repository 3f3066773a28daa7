// Outbound HTTP client over libcurl.
//
// Do() is safe to call from many threads at once. Each call borrows an easy handle from a small
// shared pool, so keep-alive connections are reused across calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

  // When set, the request body is streamed from this file instead of `body`.
  std::string body_file;
  // When set, a successful reply (status 2xx) streams its body here and Response::body stays
  // empty. The body of any other reply is kept in Response::body, so that callers can read the
  // error text.
  BodySink sink;
  // Called once with the status and headers of a successful reply just before its first chunk
  // reaches `sink` (a relay learns what to answer before the body arrives).
  std::function<void(int status, const ResponseHeaders& headers)> on_head;
  // Polled while the transfer runs (at least about once a second, also while no data arrives);
  // returning true stops it and Do() throws Aborted. For long-lived streams that must end from
  // elsewhere, such as at shutdown.
  std::function<bool()> cancelled;
  // Follow 3xx replies up to this many times; 0 does not follow.
  int max_redirects = 0;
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

// The body sink or the cancel check asked to stop.
class Aborted : public std::runtime_error {
 public:
  Aborted() : std::runtime_error("transfer aborted by the receiver") {}
};

// Sends the request and returns the reply. Any HTTP status is a reply, not an error; transport
// failures throw TransportError.
Response Do(const Request& request);

// Downloads the body of a successful reply (status 2xx) into `path`, written first to a temporary
// file beside it and renamed when complete. Any other reply leaves `path` untouched and is
// returned with its body. Request::sink must be empty.
Response DownloadToFile(Request request, const std::string& path);

// A request with a JSON body and "Content-Type: application/json".
Request JSONRequest(std::string method, std::string url, const nlohmann::json& body);
// POST of a JSON body.
Response PostJSON(const std::string& url, const nlohmann::json& body, Headers headers = {},
                  std::chrono::milliseconds timeout = std::chrono::milliseconds{0});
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

// Percent-encodes for a query component (space as "+", like HTML forms).
std::string QueryEscape(std::string_view s);
// Percent-encodes for a path segment (space as "%20"; "/" encoded).
std::string PathEscape(std::string_view s);
// "a=1&b=x+y" from the pairs, in the given order.
std::string EncodeQuery(const Headers& params);

}  // namespace orvella::httpclient
