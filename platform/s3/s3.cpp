/*
 * Every request to the store goes through one path: a public method checks the names, fills a
 * Call, and Execute signs it, sends it and turns a non-2xx status into an Error. The parsing
 * helpers then turn reply headers or XML into ObjectInfo, BucketInfo and listing pages. Presigned
 * URLs use the same host and path builders but are computed locally, without a request. The
 * methods are const and share the configuration plus one atomic flag, list_v1_, which remembers
 * that the store lacks the newer list call.
 */
#include "platform/s3/s3.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <pugixml.hpp>

#include "platform/fiber/fiber.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/s3/sigv4.h"

namespace orvella::s3 {

// One request in the making, used once: Execute moves body and body_source out of it, so a second
// attempt needs a fresh Call, as the loop in ListObjects does. The methods set at most one of
// body, body_file and body_source.
struct Client::Call {
  std::string method = "GET";
  std::string bucket;
  std::string key;
  Params query;
  Params headers;  // signed along with Host and the x-amz-* headers
  std::string body;
  std::string body_file;
  std::function<size_t(char*, size_t)> body_source;
  // Goes with body_source, whose length can't be known from the function itself.
  int64_t body_size = 0;
  // Download's callers fill either sink or download_path, not both. A non-empty download_path
  // makes Execute write to a file.
  httpclient::BodySink sink;
  std::string download_path;
};

// Adds nothing to the transport's response, so Execute fills it by assigning to the base part.
struct Client::Reply : httpclient::Response {};

namespace {

constexpr char kUserAgent[] = "orvella-s3/1.0";
constexpr int64_t kMaxPresignSeconds = 7 * 24 * 3600;
// Bodies up to this size are hashed on the calling fiber; larger ones on the blocking pool.
constexpr size_t kHashInPlace = size_t{1} << 20;

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The five-character limit comes before the arithmetic, so value stays at or below 99999 and can't
// overflow. "0" and "65536" both fail the final range test.
bool ValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// A DNS name or a dotted IPv4 address.
bool ValidHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  // The bound is <= so that a trailing dot gets one more round: for "a." start becomes 2, equal to
  // the size, and the empty label found there is refused.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (!IsAlnum(label.front()) || !IsAlnum(label.back())) return false;
    for (char c : label) {
      if (!IsAlnum(c) && c != '-' && c != '_') return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

bool ValidIPv6(std::string_view host) {
  if (host.size() < 2) return false;
  for (char c : host) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return host.find(':') != std::string_view::npos;
}

// Checks "host:port" and returns it with a default port for the scheme left out (that is the
// Host header clients send, so that is what gets signed).
std::string CheckEndpoint(const std::string& endpoint, bool use_ssl) {
  auto invalid = [&] {
    return std::invalid_argument("Endpoint: " + endpoint +
                                 " does not follow ip address or domain name standards.");
  };
  if (endpoint.empty()) throw std::invalid_argument("Endpoint url cannot be empty.");
  if (endpoint.find("://") != std::string::npos) {
    throw std::invalid_argument("Endpoint url cannot have a scheme: " + endpoint);
  }
  if (endpoint.find_first_of("/?#") != std::string::npos) {
    throw std::invalid_argument("Endpoint url cannot have fully qualified paths.");
  }
  std::string_view host = endpoint;
  std::string_view port;
  // An IPv6 address has colons of its own, so its port is looked for after the closing bracket:
  // "[::1]:9000" gives port "9000". Written without brackets, "::1" is split at its first colon
  // and fails as an invalid port.
  if (host.starts_with("[")) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) throw invalid();
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') throw invalid();
      port = rest.substr(1);
      if (!ValidPort(port)) throw std::invalid_argument("Endpoint: invalid port in " + endpoint);
    }
    if (!ValidIPv6(host.substr(1, close - 1))) throw invalid();
  } else {
    size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (!ValidPort(port)) throw std::invalid_argument("Endpoint: invalid port in " + endpoint);
    }
    if (!ValidHostName(host)) throw invalid();
  }
  // Cuts the port and its colon: with SSL, "host:443" has 8 characters, and 8 - 3 - 1 leaves
  // "host". "host:80" with SSL keeps its port, since 80 is not the default there.
  if ((use_ssl && port == "443") || (!use_ssl && port == "80")) {
    return endpoint.substr(0, endpoint.size() - port.size() - 1);
  }
  return endpoint;
}

// Runs before any request is made, so a bad name costs no round trip. The errors carry status 0,
// which tells them from the store's replies.
void CheckBucketName(const std::string& bucket) {
  auto fail = [&](const char* message) { throw Error(0, "InvalidBucketName", message, bucket); };
  // The emptiness test has to come first, because front() and back() below need at least one
  // character.
  if (bucket.empty()) fail("Bucket name cannot be empty");
  if (bucket.size() < 3) fail("Bucket name cannot be shorter than 3 characters");
  if (bucket.size() > 63) fail("Bucket name cannot be longer than 63 characters");
  if (!IsAlnum(bucket.front()) || !IsAlnum(bucket.back())) {
    fail("Bucket name contains invalid characters");
  }
  for (char c : bucket) {
    if (!IsAlnum(c) && c != '.' && c != '-' && c != '_') {
      fail("Bucket name contains invalid characters");
    }
  }
  if (bucket.find("..") != std::string::npos || bucket.find(".-") != std::string::npos ||
      bucket.find("-.") != std::string::npos) {
    fail("Bucket name contains invalid characters");
  }
}

void CheckObjectName(const std::string& bucket, const std::string& key) {
  CheckBucketName(bucket);
  if (key.empty()) throw Error(0, "InvalidObjectName", "Object name cannot be empty", bucket);
}

// ETags arrive in double quotes and are handed out without them. The size test keeps a lone quote
// from counting as both ends, and a weak tag such as W/"abc" stays whole because it starts with W.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Decodes "%XX" and "+" the way the store encodes keys with encoding-type=url.
std::string QueryUnescape(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  // "a%2Fb+c" becomes "a/b c". A percent sign without two hex digits after it, as in "100%", is
  // copied unchanged instead of failing.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
std::chrono::system_clock::time_point FromTm(std::tm& tm, int millis) {
  std::time_t t = timegm(&tm);
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(millis);
}

// "2009-10-12T17:50:30.000Z"
std::chrono::system_clock::time_point ParseIso8601(const std::string& s) {
  std::tm tm{};
  int consumed = 0;
  // %n stores how many characters were read and doesn't count towards the 6 conversions. Text that
  // doesn't match yields the clock's epoch instead of an exception.
  if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6) {
    return {};
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  int millis = 0;
  if (static_cast<size_t>(consumed) < s.size() && s[consumed] == '.') {
    // Each digit weighs a tenth of the one before: ".5" gives 500 and ".1234" gives 100 + 20 + 3 =
    // 123, as the scale has reached 0 by the fourth digit.
    int scale = 100;
    for (size_t i = consumed + 1; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      millis += (s[i] - '0') * scale;
      scale /= 10;
    }
  }
  return FromTm(tm, millis);
}

// "Wed, 21 Oct 2015 07:28:00 GMT"
std::chrono::system_clock::time_point ParseHttpDate(const std::string& s) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  char month[4] = {0};
  // The weekday is skipped and not counted, which leaves 6 conversions. %3s writes at most three
  // characters and a terminator, exactly filling month.
  if (std::sscanf(s.c_str(), "%*3s, %d %3s %d %d:%d:%d", &tm.tm_mday, month, &tm.tm_year,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6) {
    return {};
  }
  // -1 marks a month name that isn't in the table; such a date gives the epoch, like one that
  // doesn't parse.
  tm.tm_mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::string_view(month) == kMonths[i]) tm.tm_mon = i;
  }
  if (tm.tm_mon < 0) return {};
  tm.tm_year -= 1900;
  return FromTm(tm, 0);
}

// Serves both HEAD and GET replies. Header names are compared in lower case, so "X-Amz-Meta-Owner"
// ends up in user_metadata under "owner".
ObjectInfo InfoFromHeaders(const std::string& key, const httpclient::ResponseHeaders& headers) {
  ObjectInfo info;
  info.key = key;
  info.etag = Unquote(headers.Get("ETag"));
  info.content_type = headers.Get("Content-Type");
  info.last_modified = ParseHttpDate(headers.Get("Last-Modified"));
  std::string range = headers.Get("Content-Range");  // "bytes 0-9/443"
  // In a ranged reply Content-Length counts just the part sent. For "bytes 0-9/443" the object's
  // size is the 443 after the slash, while Content-Length would say 10.
  size_t slash = range.rfind('/');
  std::string size =
      slash != std::string::npos ? range.substr(slash + 1) : headers.Get("Content-Length");
  // "*" is how HTTP writes an unknown total; the size then keeps its default. A value that can't
  // be read is logged and becomes 0, so a finished download isn't turned into a failure.
  if (!size.empty() && size != "*") {
    try {
      info.size = std::stoll(size);
    } catch (const std::exception&) {
      log::Warn("object size does not read", {{"size", size}});
      info.size = 0;
    }
  }
  for (const auto& [name, value] : headers.entries()) {
    std::string lower = Lower(name);
    if (lower.starts_with("x-amz-meta-")) info.user_metadata[lower.substr(11)] = value;
  }
  return info;
}

// Looks for the error's name in three places, most precise first: the XML body, the x-minio
// headers, then the HTTP status. An empty key means the request was about a bucket, which decides
// between NoSuchBucket and NoSuchKey for a bare 404.
Error ErrorFromReply(const httpclient::Response& resp, const std::string& bucket,
                     const std::string& key) {
  std::string code, message, request_id = resp.headers.Get("x-amz-request-id");
  pugi::xml_document doc;
  if (!resp.body.empty() && doc.load_buffer(resp.body.data(), resp.body.size())) {
    // A body that is XML but has no Error element gives a null node, whose child_value calls
    // return "", so the fallbacks below still apply.
    pugi::xml_node e = doc.child("Error");
    code = e.child_value("Code");
    message = e.child_value("Message");
    if (request_id.empty()) request_id = e.child_value("RequestId");
  }
  if (code.empty()) {
    code = resp.headers.Get("x-minio-error-code");
    message = resp.headers.Get("x-minio-error-desc");
  }
  if (code.empty()) {
    // Replies to HEAD carry no body: name the error by its status.
    switch (resp.status) {
      case 404:
        if (key.empty()) {
          code = "NoSuchBucket";
          message = "The specified bucket does not exist.";
        } else {
          code = "NoSuchKey";
          message = "The specified key does not exist.";
        }
        break;
      case 403:
        code = "AccessDenied";
        message = "Access Denied.";
        break;
      case 409:
        code = "Conflict";
        message = key.empty() ? "Bucket not empty." : "Conflict.";
        break;
      case 412:
        code = "PreconditionFailed";
        message = "Pre condition failed.";
        break;
      case 416:
        code = "InvalidRange";
        message = "The requested range is not satisfiable.";
        break;
      case 501:
        code = "NotImplemented";
        message = "A header you provided implies functionality that is not implemented.";
        break;
      default:
        // Any other status becomes its own code: a bare 503 gives code "503" and message "Error
        // response code 503.".
        code = std::to_string(resp.status);
        message = "Error response code " + code + ".";
    }
  }
  return Error(resp.status, code, message, bucket, key, request_id);
}

// The returned node points into doc, so the caller owns doc and must keep it alive while using the
// node. Malformed XML and a missing root both throw, naming the operation in what.
pugi::xml_node ParseXml(pugi::xml_document& doc, const std::string& body, const char* root,
                        const char* what) {
  pugi::xml_parse_result r = doc.load_buffer(body.data(), body.size());
  if (!r) throw std::runtime_error(std::string(what) + ": malformed reply: " + r.description());
  pugi::xml_node node = doc.child(root);
  if (!node) throw std::runtime_error(std::string(what) + ": unexpected reply without " + root);
  return node;
}

// Used for sizes in listings: one unreadable or absent number is logged and counted as 0, so it
// doesn't abort the whole listing.
int64_t ToInt64(const char* s) {
  try {
    return std::stoll(s);
  } catch (const std::exception&) {
    log::Warn("object store number does not read", {{"value", std::string(s)}});
    return 0;
  }
}

// One reply of either list call. Both next_token and next_marker are read whichever call was made,
// and ListObjects decides which of them to follow.
struct Page {
  std::vector<ObjectInfo> entries;  // objects and prefixes in key order
  bool truncated = false;
  std::string next_token;   // v2
  std::string next_marker;  // v1
};

Page ParseListing(const std::string& body) {
  pugi::xml_document doc;
  pugi::xml_node root = ParseXml(doc, body, "ListBucketResult", "list objects");
  bool url_encoded = std::string_view(root.child_value("EncodingType")) == "url";
  // Keys, prefixes and the marker are decoded when the reply says it encoded them. Decoding
  // regardless would turn a literal "+" in a key into a space.
  auto decode = [&](const char* s) { return url_encoded ? QueryUnescape(s) : std::string(s); };
  Page page;
  std::vector<ObjectInfo> objects, prefixes;
  for (pugi::xml_node c : root.children("Contents")) {
    ObjectInfo info;
    info.key = decode(c.child_value("Key"));
    info.size = ToInt64(c.child_value("Size"));
    info.etag = Unquote(c.child_value("ETag"));
    info.last_modified = ParseIso8601(c.child_value("LastModified"));
    objects.push_back(std::move(info));
  }
  for (pugi::xml_node p : root.children("CommonPrefixes")) {
    ObjectInfo info;
    info.key = decode(p.child_value("Prefix"));
    info.is_prefix = true;
    prefixes.push_back(std::move(info));
  }
  // The reply holds objects and prefixes in two separate lists. Merging objects a, c with prefix
  // b/ gives a, b/, c. std::merge needs both inputs sorted by this same comparison, and
  // ListObjects relies on the merged order to drop repeats.
  std::merge(objects.begin(), objects.end(), prefixes.begin(), prefixes.end(),
             std::back_inserter(page.entries),
             [](const ObjectInfo& a, const ObjectInfo& b) { return a.key < b.key; });
  page.truncated = std::string_view(root.child_value("IsTruncated")) == "true";
  // The token is opaque and goes back to the store as received, so it isn't decoded like the
  // marker below.
  page.next_token = root.child_value("NextContinuationToken");
  page.next_marker = decode(root.child_value("NextMarker"));
  return page;
}

}  // namespace

// The base class is built first, while code and message are still intact; the moves into the
// members come afterwards. what() falls back to the code when there is no message.
Error::Error(int status, std::string code, std::string message, std::string bucket, std::string key,
             std::string request_id)
    : std::runtime_error(message.empty() ? code : message),
      status_(status),
      code_(std::move(code)),
      message_(std::move(message)),
      bucket_(std::move(bucket)),
      key_(std::move(key)),
      request_id_(std::move(request_id)) {}

// Accepts either the code or the status, since the code may come from the store's own text and the
// status may be 200 when the error stood in a copy reply.
bool Error::NotFound() const {
  return code_ == "NoSuchKey" || code_ == "NoSuchBucket" || code_ == "NotFound" ||
         code_ == "NoSuchVersion" || status_ == 404;
}

bool IsNotFound(const std::exception& e) {
  const auto* err = dynamic_cast<const Error*>(&e);
  return err != nullptr && err->NotFound();
}

// Groups the failures that say nothing about the request itself: no time left, no usable
// connection, or a 5xx reply. Errors from the name checks have status 0 and don't count.
bool IsUnavailable(const std::exception& e) {
  if (dynamic_cast<const DeadlineExceeded*>(&e) != nullptr) return true;
  if (dynamic_cast<const httpclient::TransportError*>(&e) != nullptr) return true;
  const auto* err = dynamic_cast<const Error*>(&e);
  return err != nullptr && err->status() >= 500;
}

// The parameter has been moved from, so the body reads config_. A bad endpoint throws here, before
// any request. Filling in the region now lets signing and MakeBucket rely on it being set.
Client::Client(Config config)
    : config_(std::move(config)), list_v1_(std::make_shared<std::atomic<bool>>(false)) {
  host_ = CheckEndpoint(config_.endpoint, config_.use_ssl);
  if (config_.region.empty()) config_.region = "us-east-1";
}

// host_ may include a port, and the bucket goes in front of it: "photos" on "localhost:9000" gives
// "photos.localhost:9000". With path style, or without a bucket, the host stays as it is.
std::string Client::Host(const std::string& bucket) const {
  if (config_.path_style || bucket.empty()) return host_;
  return bucket + "." + host_;
}

// Complements Host, so the bucket appears in exactly one of the two. For bucket "photos" and key
// "a.png", path style gives "/photos/a.png" and the other style "/a.png". The result is never
// empty, as a request needs at least "/".
std::string Client::Path(const std::string& bucket, const std::string& key) const {
  std::string path;
  if (config_.path_style && !bucket.empty()) path = "/" + bucket;
  if (!key.empty()) path += "/" + UriEncode(key, false);
  return path.empty() ? "/" : path;
}

Client::Reply Client::Execute(Call& call, Deadline deadline) const {
  std::chrono::milliseconds remaining{0};
  if (deadline != kNoDeadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) throw DeadlineExceeded();
    // Rounded up, because 0 stands for no deadline further down: 0.4 ms left must become 1 ms, not
    // 0.
    remaining = std::chrono::ceil<std::chrono::milliseconds>(left);
  }

  std::string host = Host(call.bucket);
  std::string path = Path(call.bucket, call.key);
  std::string amz_date = AmzDate(std::chrono::system_clock::now());
  SignInput in;
  in.method = call.method;
  in.path = path;
  in.query = call.query;
  // Hashing a file or a large body is slow work: in a fiber it runs on the blocking pool.
  if (call.body_source) {
    // The source yields its bytes as it is read, so hashing it first would use up what has to be
    // sent. This marker tells the store that the signature doesn't cover the body.
    in.payload_hash = "UNSIGNED-PAYLOAD";
  } else if (!call.body_file.empty()) {
    in.payload_hash = fiber::Offload([&] { return Sha256HexOfFile(call.body_file); });
  } else if (call.body.size() >= kHashInPlace) {
    in.payload_hash = fiber::Offload([&] { return Sha256Hex(call.body); });
  } else {
    in.payload_hash = Sha256Hex(call.body);
  }
  // Everything added to in.headers from here on is covered by the signature, so it must be
  // complete before AuthorizationHeader runs.
  in.headers.emplace_back("Host", host);
  for (const auto& h : call.headers) in.headers.push_back(h);
  in.headers.emplace_back("x-amz-date", amz_date);
  in.headers.emplace_back("x-amz-content-sha256", in.payload_hash);
  Credentials creds{config_.access_key, config_.secret_key, config_.session_token};
  if (!creds.session_token.empty()) {
    in.headers.emplace_back("x-amz-security-token", creds.session_token);
  }

  httpclient::Request r;
  r.method = call.method;
  r.url = (config_.use_ssl ? "https://" : "http://") + host + path;
  // Built with CanonicalQuery so that the query is sent in the canonical form; the signature is
  // checked against what arrives.
  if (!call.query.empty()) r.url += "?" + CanonicalQuery(call.query);
  r.headers = in.headers;
  // Without an access key the request goes out unsigned, which stores accept for public data.
  if (!creds.access_key.empty()) {
    r.headers.emplace_back("Authorization",
                           AuthorizationHeader(creds, config_.region, amz_date, in));
  }
  // Added after signing and so not part of the signature.
  r.headers.emplace_back("User-Agent", kUserAgent);
  // Must stay below the hashing above, which still reads call.body.
  r.body = std::move(call.body);
  r.body_file = call.body_file;
  r.body_source = std::move(call.body_source);
  r.body_size = call.body_size;
  r.sink = call.sink;
  r.timeout = remaining;
  r.connect_timeout = config_.connect_timeout;
  // Connecting may not take longer than the whole request: with 2 s left and a 5 s connect
  // timeout, 2 s is used.
  if (remaining.count() > 0 && remaining < r.connect_timeout) r.connect_timeout = remaining;

  Reply reply;
  try {
    if (call.download_path.empty()) {
      static_cast<httpclient::Response&>(reply) = httpclient::Do(r);
    } else {
      static_cast<httpclient::Response&>(reply) = httpclient::DownloadToFile(r, call.download_path);
    }
  } catch (const httpclient::TransportError& e) {
    // A timeout that ends within 100 ms of the deadline counts as the deadline, allowing for
    // timers that fire slightly early. One that ends well before it, such as a connect timeout,
    // stays a TransportError.
    if (e.timed_out() && deadline != kNoDeadline &&
        Clock::now() + std::chrono::milliseconds(100) >= deadline) {
      throw DeadlineExceeded();
    }
    throw;
  }
  // Redirects land here too and are reported as errors.
  if (reply.status < 200 || reply.status >= 300) throw ErrorFromReply(reply, call.bucket, call.key);
  return reply;
}

// A HEAD reply has no body, so a 404 gets the name NoSuchBucket from ErrorFromReply, as the key is
// empty. Other errors are rethrown: a 403 leaves open whether the bucket exists.
bool Client::BucketExists(const std::string& bucket, Deadline deadline) const {
  CheckBucketName(bucket);
  Call call;
  call.method = "HEAD";
  call.bucket = bucket;
  try {
    Execute(call, deadline);
    return true;
  } catch (const Error& e) {
    if (e.code() == "NoSuchBucket") return false;
    throw;
  }
}

void Client::MakeBucket(const std::string& bucket, Deadline deadline) const {
  CheckBucketName(bucket);
  Call call;
  call.method = "PUT";
  call.bucket = bucket;
  // S3 takes us-east-1 as the default and refuses it as an explicit LocationConstraint, so for
  // that region the body stays empty.
  if (config_.region != "us-east-1") {
    call.body =
        "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
        "<LocationConstraint>" +
        config_.region + "</LocationConstraint></CreateBucketConfiguration>";
    call.headers.emplace_back("Content-Type", "application/xml");
  }
  Execute(call, deadline);
}

void Client::RemoveBucket(const std::string& bucket, Deadline deadline) const {
  CheckBucketName(bucket);
  Call call;
  call.method = "DELETE";
  call.bucket = bucket;
  Execute(call, deadline);
}

// With no bucket and no key the Call is a plain GET of "/" on the bare host, which is the request
// for all buckets.
std::vector<BucketInfo> Client::ListBuckets(Deadline deadline) const {
  Call call;
  Reply reply = Execute(call, deadline);
  pugi::xml_document doc;
  pugi::xml_node root = ParseXml(doc, reply.body, "ListAllMyBucketsResult", "list buckets");
  std::vector<BucketInfo> out;
  for (pugi::xml_node b : root.child("Buckets").children("Bucket")) {
    out.push_back({b.child_value("Name"), ParseIso8601(b.child_value("CreationDate"))});
  }
  return out;
}

namespace {

// Shared by the three upload methods, whose Call headers are signed. User metadata keys get the
// x-amz-meta- prefix here, so callers pass them without it; InfoFromHeaders takes it off again.
Params PutHeaders(const PutOptions& options) {
  Params headers;
  headers.emplace_back("Content-Type", options.content_type.empty() ? "application/octet-stream"
                                                                    : options.content_type);
  if (!options.cache_control.empty()) headers.emplace_back("Cache-Control", options.cache_control);
  if (!options.content_disposition.empty()) {
    headers.emplace_back("Content-Disposition", options.content_disposition);
  }
  for (const auto& [k, v] : options.user_metadata) headers.emplace_back("x-amz-meta-" + k, v);
  return headers;
}

}  // namespace

std::string Client::PutObject(const std::string& bucket, const std::string& key,
                              std::string_view data, const PutOptions& options,
                              Deadline deadline) const {
  CheckObjectName(bucket, key);
  Call call;
  call.method = "PUT";
  call.bucket = bucket;
  call.key = key;
  call.headers = PutHeaders(options);
  // Copied because Execute hands the body over to the transport by moving it.
  call.body = std::string(data);
  return Unquote(Execute(call, deadline).headers.Get("ETag"));
}

// The file is read once for the hash and again for sending. It must not change in between, or the
// store sees a body that doesn't match the signed hash.
std::string Client::FPutObject(const std::string& bucket, const std::string& key,
                               const std::string& path, const PutOptions& options,
                               Deadline deadline) const {
  CheckObjectName(bucket, key);
  Call call;
  call.method = "PUT";
  call.bucket = bucket;
  call.key = key;
  call.headers = PutHeaders(options);
  call.body_file = path;
  return Unquote(Execute(call, deadline).headers.Get("ETag"));
}

// Suits bodies that are neither in memory nor in a file. The size has to be known beforehand; 0 is
// allowed for an empty object.
std::string Client::PutObjectFrom(const std::string& bucket, const std::string& key, int64_t size,
                                  const std::function<size_t(char* buf, size_t max)>& source,
                                  const PutOptions& options, Deadline deadline) const {
  CheckObjectName(bucket, key);
  if (!source || size < 0) throw std::invalid_argument("put object: no body source");
  Call call;
  call.method = "PUT";
  call.bucket = bucket;
  call.key = key;
  call.headers = PutHeaders(options);
  call.body_source = source;
  call.body_size = size;
  return Unquote(Execute(call, deadline).headers.Get("ETag"));
}

// Common core of the three read methods, which differ in whether they pass a sink or a path. The
// returned size is that of the whole object, even when a range was asked for.
ObjectInfo Client::Download(const std::string& bucket, const std::string& key, const BodySink& sink,
                            const std::string& path, const GetOptions& options,
                            Deadline deadline) const {
  CheckObjectName(bucket, key);
  Call call;
  call.bucket = bucket;
  call.key = key;
  // A length of -1 means up to the end. A length of 0 is refused because an HTTP byte range
  // includes both its ends and can't describe nothing.
  if (options.offset < 0 || options.length == 0 || options.length < -1) {
    throw std::invalid_argument("get object: invalid range");
  }
  if (options.offset > 0 || options.length > 0) {
    // Offset 10 with length 5 gives "bytes=10-14", and with length -1 "bytes=10-". Offset 0 with
    // length -1 sends no Range header at all.
    std::string range = "bytes=" + std::to_string(options.offset) + "-";
    if (options.length > 0) range += std::to_string(options.offset + options.length - 1);
    call.headers.emplace_back("Range", range);
  }
  call.sink = sink;
  call.download_path = path;
  Reply reply = Execute(call, deadline);
  return InfoFromHeaders(key, reply.headers);
}

std::string Client::GetObject(const std::string& bucket, const std::string& key,
                              const GetOptions& options, Deadline deadline) const {
  std::string out;
  Download(
      bucket, key,
      [&](std::string_view chunk) {
        out.append(chunk);
        return true;
      },
      {}, options, deadline);
  return out;
}

ObjectInfo Client::GetObjectTo(const std::string& bucket, const std::string& key,
                               const BodySink& sink, const GetOptions& options,
                               Deadline deadline) const {
  if (!sink) throw std::invalid_argument("get object: no receiver");
  return Download(bucket, key, sink, {}, options, deadline);
}

ObjectInfo Client::FGetObject(const std::string& bucket, const std::string& key,
                              const std::string& path, const GetOptions& options,
                              Deadline deadline) const {
  // Execute takes an empty download_path to mean no file, so without this test the data would not
  // go to a file and the call could still succeed.
  if (path.empty()) throw std::invalid_argument("get object: no file path");
  return Download(bucket, key, {}, path, options, deadline);
}

ObjectInfo Client::StatObject(const std::string& bucket, const std::string& key,
                              Deadline deadline) const {
  CheckObjectName(bucket, key);
  Call call;
  call.method = "HEAD";
  call.bucket = bucket;
  call.key = key;
  return InfoFromHeaders(key, Execute(call, deadline).headers);
}

// The data stays inside the store: the request goes to the destination and names the source in a
// header. That header is signed with the others, and its key is encoded just as Path does it.
std::string Client::CopyObject(const std::string& src_bucket, const std::string& src_key,
                               const std::string& dst_bucket, const std::string& dst_key,
                               Deadline deadline) const {
  CheckObjectName(src_bucket, src_key);
  CheckObjectName(dst_bucket, dst_key);
  Call call;
  call.method = "PUT";
  call.bucket = dst_bucket;
  call.key = dst_key;
  call.headers.emplace_back("x-amz-copy-source",
                            "/" + src_bucket + "/" + UriEncode(src_key, false));
  Reply reply = Execute(call, deadline);
  // A copy can fail after the store has answered 200: the error then stands in the body.
  pugi::xml_document doc;
  if (!reply.body.empty() && doc.load_buffer(reply.body.data(), reply.body.size())) {
    // The Error built here carries the reply's 200 status, so its code is what tells the cause.
    if (doc.child("Error")) throw ErrorFromReply(reply, dst_bucket, dst_key);
    return Unquote(doc.child("CopyObjectResult").child_value("ETag"));
  }
  return Unquote(reply.headers.Get("ETag"));
}

void Client::RemoveObject(const std::string& bucket, const std::string& key,
                          Deadline deadline) const {
  CheckObjectName(bucket, key);
  Call call;
  call.method = "DELETE";
  call.bucket = bucket;
  call.key = key;
  Execute(call, deadline);
}

// Hands entries to fn in key order until the listing ends or fn returns false. It starts with the
// newer call unless told otherwise and may change to the older one midway. An exception on a later
// page comes after fn has already seen the earlier ones, and the deadline covers all pages
// together.
void Client::ListObjects(const std::string& bucket, const ListOptions& options,
                         const std::function<bool(const ObjectInfo&)>& fn,
                         Deadline deadline) const {
  CheckBucketName(bucket);
  bool v1 = options.use_v1 || list_v1_->load();
  std::string token;                         // v2 continuation
  std::string marker = options.start_after;  // v1 position
  std::string last;                          // last key handed to fn
  while (true) {
    Call call;
    call.bucket = bucket;
    if (!v1) call.query.emplace_back("list-type", "2");
    call.query.emplace_back("prefix", options.prefix);
    if (!options.recursive) call.query.emplace_back("delimiter", "/");
    // Limits the size of one page, not the total; the loop goes on to the next page.
    if (options.max_keys > 0) call.query.emplace_back("max-keys", std::to_string(options.max_keys));
    // Keys may hold characters that XML can't carry, so the store is asked to encode them and
    // ParseListing decodes them.
    call.query.emplace_back("encoding-type", "url");
    if (v1) {
      if (!marker.empty()) call.query.emplace_back("marker", marker);
    } else if (!token.empty()) {
      call.query.emplace_back("continuation-token", token);
    } else if (!options.start_after.empty()) {
      // Needed for the first page alone; from then on the token holds the position.
      call.query.emplace_back("start-after", options.start_after);
    }

    Reply reply;
    try {
      reply = Execute(call, deadline);
    } catch (const Error& e) {
      // A store without the newer call says so; some emulators fail it as soon as a page is
      // truncated. Either way the older call takes over from where the listing stands.
      if (!v1 && (e.code() == "NotImplemented" || e.code() == "InternalError")) {
        // NotImplemented is a lasting property of the store, so the flag spares later listings the
        // failed attempt. InternalError may be passing and changes just this listing. If the older
        // call fails as well, v1 is already true and the error goes to the caller.
        if (e.code() == "NotImplemented") list_v1_->store(true);
        v1 = true;
        // The older call knows nothing of tokens, so it resumes after the last key delivered. If
        // none was, marker still holds start_after.
        if (!last.empty()) marker = last;
        continue;
      }
      throw;
    }
    Page page = ParseListing(reply.body);
    // If keys a and b were delivered and the next page starts at b, b is skipped and c follows.
    // The test relies on the merged order from ParseListing.
    for (const ObjectInfo& info : page.entries) {
      // Keys come in order; never hand out one twice when the position moves between calls.
      if (!last.empty() && info.key <= last) continue;
      last = info.key;
      if (!fn(info)) return;
    }
    if (!page.truncated) return;

    if (!v1 && !page.next_token.empty()) {
      // Following the same token again would fetch the same page and loop without end.
      if (page.next_token == token) {
        throw std::runtime_error("list objects: the store repeated its continuation token");
      }
      token = page.next_token;
      continue;
    }
    // A truncated page without a continuation token: the store speaks the older call.
    v1 = true;
    // The older call may leave out NextMarker, and then the page's last entry serves as the
    // position. It is taken from the page, not from last, so entries that were skipped still move
    // the listing on.
    std::string page_last = page.entries.empty() ? std::string() : page.entries.back().key;
    std::string next = page.next_marker.empty() ? page_last : page.next_marker;
    // The marker must grow on each round. A store that answers marker "m" with "m" again, or with
    // an empty truncated page, would otherwise keep the loop running forever.
    if (next.empty() || next <= marker) {
      throw std::runtime_error("list objects: the listing does not advance");
    }
    marker = next;
  }
}

// Holds the whole listing in memory, and an error on any page loses the entries collected so far.
// For large buckets the callback form avoids both.
std::vector<ObjectInfo> Client::ListObjects(const std::string& bucket, const ListOptions& options,
                                            Deadline deadline) const {
  std::vector<ObjectInfo> out;
  ListObjects(
      bucket, options,
      [&](const ObjectInfo& info) {
        out.push_back(info);
        return true;
      },
      deadline);
  return out;
}

// Sends nothing, so a missing bucket or key shows up when the URL is used. The host and path that
// are signed are the very strings put into the URL.
std::string Client::Presign(const std::string& method, const std::string& bucket,
                            const std::string& key, std::chrono::seconds expiry,
                            std::vector<std::pair<std::string, std::string>> query,
                            const std::string& content_type) const {
  CheckObjectName(bucket, key);
  if (expiry.count() < 1) throw std::invalid_argument("Expires cannot be lesser than 1 second.");
  if (expiry.count() > kMaxPresignSeconds) {
    throw std::invalid_argument("Expires cannot be greater than 7 days.");
  }
  std::string host = Host(bucket);
  std::string path = Path(bucket, key);
  SignInput in{method, path, std::move(query), {{"host", host}}, ""};
  // Once signed, the content type binds the user of the URL, who must send the same Content-Type
  // header or the signature won't match.
  if (!content_type.empty()) in.headers.emplace_back("content-type", content_type);
  Credentials creds{config_.access_key, config_.secret_key, config_.session_token};
  // The caller's parameters are moved into in, and the URL below is built from q alone, so they
  // reach it as part of the signed query.
  std::string q = PresignQuery(creds, config_.region, AmzDate(std::chrono::system_clock::now()),
                               expiry.count(), std::move(in));
  return (config_.use_ssl ? "https://" : "http://") + host + path + "?" + q;
}

std::string Client::PresignGet(
    const std::string& bucket, const std::string& key, std::chrono::seconds expiry,
    const std::vector<std::pair<std::string, std::string>>& query) const {
  return Presign("GET", bucket, key, expiry, query);
}

// No content type is signed here, so the uploader is free to choose one; the overload below fixes
// it.
std::string Client::PresignPut(const std::string& bucket, const std::string& key,
                               std::chrono::seconds expiry) const {
  return Presign("PUT", bucket, key, expiry, {});
}

std::string Client::PresignPut(const std::string& bucket, const std::string& key,
                               std::chrono::seconds expiry, const std::string& content_type) const {
  return Presign("PUT", bucket, key, expiry, {}, content_type);
}

}  // namespace orvella::s3
