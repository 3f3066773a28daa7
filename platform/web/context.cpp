// Per-request context: the middleware chain and the reply writers, static files included.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/web/internal.h"
#include "platform/web/json_writer.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

// Drops any file or stream set earlier, so the reply has one source for its content and a later
// call replaces an earlier one.
void SetBody(Response& res, int status, std::string_view content_type, std::string body) {
  res.status = status;
  res.headers.Set("Content-Type", std::string(content_type));
  res.body = std::move(body);
  res.file.reset();
  res.stream = nullptr;
  res.written = true;
}

template <class J>
std::string DumpJson(const J& j) {
  return DumpJSON(j);
}

// ---- static files ----

enum class Cond { kNone, kTrue, kFalse };

// The result is a view into the caller's text, so that text must outlive it. ScanETag and
// ParseRanges hand on such views too.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits the first entity tag off a list; empty tag when the text holds none.
std::pair<std::string_view, std::string_view> ScanETag(std::string_view s) {
  s = TrimSpace(s);
  // The W/ prefix and the quotes stay part of the returned tag, since StrongMatch tells weak tags
  // from strong ones by the first character.
  size_t start = s.substr(0, 2) == "W/" ? 2 : 0;
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A space or control character inside the quotes makes the tag malformed, and the empty result
    // ends the caller's walk. Commas are allowed, which is why a list can't simply be split at
    // them.
    if (c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80) continue;
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    return {};
  }
  return {};
}

// Weak tags fail even when both sides are identical: W/"a" against W/"a" is false because the text
// doesn't start with a quote.
bool StrongMatch(std::string_view a, std::string_view b) {
  return a == b && !a.empty() && a[0] == '"';
}

// The weak mark is ignored on either side, so W/"a" matches "a".
bool WeakMatch(std::string_view a, std::string_view b) {
  if (a.substr(0, 2) == "W/") a.remove_prefix(2);
  if (b.substr(0, 2) == "W/") b.remove_prefix(2);
  return a == b;
}

// Walks an If-Match / If-None-Match list; `star` is the answer for "*".
template <class Match>
Cond CheckTagList(std::string_view list, Cond star, Match&& match, Cond on_match, Cond otherwise) {
  // kNone means that the header is absent, which lets ServeContent fall back to the date header. A
  // header that is present but malformed doesn't count as absent.
  if (list.empty()) return Cond::kNone;
  while (true) {
    list = TrimSpace(list);
    if (list.empty()) break;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return star;
    auto [tag, rest] = ScanETag(list);
    // A malformed tag stops the walk: tags before it have been compared, those after it are not
    // looked at, and the answer is `otherwise`.
    if (tag.empty()) break;
    if (match(tag)) return on_match;
    list = rest;
  }
  return otherwise;
}

bool IsGetOrHead(const Request& req) { return req.method == "GET" || req.method == "HEAD"; }

// kFalse means that the client's copy is still current. Dates that can't be parsed and files
// without a positive mtime switch the condition off.
Cond CheckIfModifiedSince(const Request& req, std::time_t mtime) {
  if (!IsGetOrHead(req)) return Cond::kNone;
  std::string ims = req.headers.Get("If-Modified-Since");
  if (ims.empty() || mtime <= 0) return Cond::kNone;
  auto t = detail::ParseHttpDate(ims);
  if (!t) return Cond::kNone;
  // Both sides are whole seconds, so an equal time counts as unmodified.
  return mtime <= *t ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfUnmodifiedSince(const Request& req, std::time_t mtime) {
  std::string ius = req.headers.Get("If-Unmodified-Since");
  if (ius.empty() || mtime <= 0) return Cond::kNone;
  auto t = detail::ParseHttpDate(ius);
  if (!t) return Cond::kNone;
  return mtime <= *t ? Cond::kTrue : Cond::kFalse;
}

// Decides whether a Range header still applies. Only kFalse makes ServeContent drop the range and
// send the whole file; kNone leaves it in force.
Cond CheckIfRange(const Request& req, const Response& res, std::time_t mtime) {
  if (!IsGetOrHead(req)) return Cond::kNone;
  std::string ir = req.headers.Get("If-Range");
  if (ir.empty()) return Cond::kNone;
  auto [tag, rest] = ScanETag(ir);
  if (!tag.empty()) {
    return StrongMatch(tag, res.headers.Get("Etag")) ? Cond::kTrue : Cond::kFalse;
  }
  // A header that is present but can't be confirmed answers kFalse, unlike the other date checks,
  // because joining a part to a different version of the file would corrupt the client's copy.
  if (mtime <= 0) return Cond::kFalse;
  auto t = detail::ParseHttpDate(ir);
  if (!t) return Cond::kFalse;
  // The date must be equal, not just later, to identify the same version of the file.
  return *t == mtime ? Cond::kTrue : Cond::kFalse;
}

// A 304 carries no content, so the headers describing it go as well. Last-Modified is dropped when
// an Etag already identifies the version.
void WriteNotModified(Response& res) {
  res.headers.Del("Content-Type");
  res.headers.Del("Content-Length");
  res.headers.Del("Content-Encoding");
  if (res.headers.Has("Etag")) res.headers.Del("Last-Modified");
  res.status = 304;
  res.body.clear();
  res.file.reset();
  res.written = true;
}

// Holds a length, not the inclusive end that the header uses: "2-5" becomes start 2, length 4.
struct ByteRange {
  uint64_t start = 0, length = 0;
};

// Takes an optional sign and decimal digits only, and leaves `out` untouched on failure. Callers
// that don't want a negative number check for it themselves.
bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
    if (s.size() == 1) return false;
  }
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    int d = s[i] - '0';
    // Tests before multiplying, because signed overflow is undefined. With v = 922337203685477580
    // a next digit 7 just reaches INT64_MAX, while 8 is refused.
    if (v > (INT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = neg ? -v : v;
  return true;
}

// kOk may come with an empty list, which means that the whole file is sent.
enum class RangeResult { kOk, kInvalid, kNoOverlap };

// Parses "bytes=a-b, c-, -n" against a size.
RangeResult ParseRanges(std::string_view s, int64_t size, std::vector<ByteRange>& out) {
  // With size 10, "bytes=2-5" gives start 2, length 4; "bytes=7-" and "bytes=-3" both give start
  // 7, length 3; "bytes=10-" overlaps nothing.
  if (s.empty()) return RangeResult::kOk;
  constexpr std::string_view kPrefix = "bytes=";
  if (s.substr(0, kPrefix.size()) != kPrefix) return RangeResult::kInvalid;
  s.remove_prefix(kPrefix.size());
  bool no_overlap = false;
  while (true) {
    size_t comma = s.find(',');
    std::string_view ra = TrimSpace(s.substr(0, comma));
    if (!ra.empty()) {
      size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return RangeResult::kInvalid;
      std::string_view start = TrimSpace(ra.substr(0, dash)), end = TrimSpace(ra.substr(dash + 1));
      ByteRange r;
      if (start.empty()) {
        // A suffix length: the last n bytes.
        int64_t n;
        if (end.empty() || end[0] == '-' || !ParseInt64(end, n) || n < 0)
          return RangeResult::kInvalid;
        // Asking for more than the file holds yields all of it: n = 20 with size 10 gives start 0,
        // length 10.
        if (n > size) n = size;
        r.start = static_cast<uint64_t>(size - n);
        r.length = static_cast<uint64_t>(n);
        out.push_back(r);
      } else {
        int64_t i;
        if (!ParseInt64(start, i) || i < 0) return RangeResult::kInvalid;
        if (i >= size) {
          // Starts past the end: overlaps nothing.
          no_overlap = true;
        } else {
          r.start = static_cast<uint64_t>(i);
          if (end.empty()) {
            r.length = static_cast<uint64_t>(size - i);
          } else {
            int64_t e;
            if (!ParseInt64(end, e) || i > e) return RangeResult::kInvalid;
            // An end past the file is cut to the last byte: "0-99" with size 10 becomes e = 9,
            // length 10.
            if (e >= size) e = size - 1;
            r.length = static_cast<uint64_t>(e - i + 1);
          }
          out.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  // Ranges past the end are dropped as long as another one in the set is usable; only a set with
  // nothing left is a failure.
  if (no_overlap && out.empty()) return RangeResult::kNoOverlap;
  return RangeResult::kOk;
}

// Looks for a whole segment, split at either slash: "/a/../b" is caught, "/a..b" is not.
bool ContainsDotDot(std::string_view p) {
  if (p.find("..") == std::string_view::npos) return false;
  size_t i = 0;
  // The bound includes p.size() so that an empty last segment, as in "/a/", is a legal substr; the
  // following step then ends the loop.
  while (i <= p.size()) {
    size_t j = p.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = p.size();
    if (p.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

// The location is relative, so the client resolves it against the URL it asked for. The query is
// carried over, or it would be lost in the redirect.
void LocalRedirect(const Request& req, Response& res, std::string location) {
  if (!req.raw_query.empty()) location += "?" + req.raw_query;
  res.headers.Set("Location", std::move(location));
  res.status = 301;
  res.body.clear();
  res.file.reset();
  res.stream = nullptr;
  res.written = true;
}

// Maps an errno value to a reply. ENOTDIR counts as not found because a path that runs through a
// plain file names nothing.
void WriteOpenError(Response& res, int err) {
  if (err == ENOENT || err == ENOTDIR) {
    detail::WriteTextError(res, 404, "404 page not found");
  } else if (err == EACCES || err == EPERM) {
    detail::WriteTextError(res, 403, "403 Forbidden");
  } else {
    detail::WriteTextError(res, 500, "500 Internal Server Error");
  }
}

// Owns one descriptor and closes it on every return path of Context::File. Copying is deleted,
// since two owners would close the same number twice. A failed open may be stored as it is:
// negative values are not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string_view BaseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return ".";
  size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Answers a regular file's content: preconditions, content type, single byte range.
void ServeContent(const Request& req, Response& res, const std::string& name, int fd,
                  const struct stat& st) {
  std::time_t mtime = st.st_mtim.tv_sec;
  if (mtime > 0) res.headers.Set("Last-Modified", detail::HttpDate(mtime));

  // The tag comes from headers set before the call; none is computed here. Without one, If-Match
  // passes only for "*".
  std::string etag = res.headers.Get("Etag");
  Cond ch = CheckTagList(
      req.headers.Get("If-Match"), Cond::kTrue,
      [&](std::string_view tag) { return StrongMatch(tag, etag); }, Cond::kTrue, Cond::kFalse);
  // The date is consulted only when there is no If-Match, since a tag is the more exact test.
  if (ch == Cond::kNone) ch = CheckIfUnmodifiedSince(req, mtime);
  if (ch == Cond::kFalse) {
    res.status = 412;
    res.body.clear();
    res.written = true;
    return;
  }
  Cond none_match = CheckTagList(
      req.headers.Get("If-None-Match"), Cond::kFalse,
      [&](std::string_view tag) { return WeakMatch(tag, etag); }, Cond::kFalse, Cond::kTrue);
  // For GET and HEAD a match means that the client's copy is current, hence 304; for other methods
  // it is a failed precondition, hence 412.
  if (none_match == Cond::kFalse) {
    if (IsGetOrHead(req)) {
      WriteNotModified(res);
    } else {
      res.status = 412;
      res.body.clear();
      res.written = true;
    }
    return;
  }
  // Skipped when If-None-Match was sent, even if none of its tags matched; otherwise an old date
  // could turn a changed tag into a 304.
  if (none_match == Cond::kNone && CheckIfModifiedSince(req, mtime) == Cond::kFalse) {
    WriteNotModified(res);
    return;
  }
  std::string range = req.headers.Get("Range");
  if (!range.empty() && CheckIfRange(req, res, mtime) == Cond::kFalse) range.clear();

  // A type set beforehand wins, then the file extension, and the first bytes of the content are
  // the last resort.
  if (!res.headers.Has("Content-Type")) {
    std::string type = MimeTypeByExtension(BaseName(name));
    if (type.empty()) {
      char buf[512];
      // pread leaves the file position alone. A failed read counts as empty content and doesn't
      // fail the request.
      ssize_t n = ::pread(fd, buf, sizeof buf, 0);
      type = detail::DetectContentType(std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0));
    }
    res.headers.Set("Content-Type", std::move(type));
  }

  const int64_t size = st.st_size;
  std::vector<ByteRange> ranges;
  switch (ParseRanges(range, size, ranges)) {
    case RangeResult::kOk:
      break;
    case RangeResult::kNoOverlap:
      if (size == 0) {
        // Some clients send a range with every request; an empty file is simply sent.
        ranges.clear();
        break;
      }
      res.headers.Set("Content-Range", "bytes */" + std::to_string(size));
      detail::WriteTextError(res, 416, "invalid range: failed to overlap");
      return;
    case RangeResult::kInvalid:
      detail::WriteTextError(res, 416, "invalid range");
      return;
  }
  uint64_t total = 0;
  for (const auto& r : ranges) total += r.length;
  // Several ranges are answered with the whole file, as a server may always do; so are
  // range sets larger than the file.
  if (ranges.size() != 1 || total > static_cast<uint64_t>(size)) ranges.clear();

  // The body is described by path, offset and length. It does not hold `fd`, which Context::File
  // closes on return.
  FileBody body{name, 0, static_cast<uint64_t>(size)};
  res.status = 200;
  if (ranges.size() == 1) {
    const ByteRange& r = ranges[0];
    body.offset = r.start;
    body.length = r.length;
    res.status = 206;
    // The header wants an inclusive end: start 10 and length 10 of a 100-byte file give "bytes
    // 10-19/100".
    res.headers.Set("Content-Range", "bytes " + std::to_string(r.start) + "-" +
                                         std::to_string(r.start + r.length - 1) + "/" +
                                         std::to_string(size));
  }
  res.headers.Set("Accept-Ranges", "bytes");
  // The length here counts the file's bytes, so it is left out when a Content-Encoding was set
  // beforehand.
  if (!res.headers.Has("Content-Encoding")) {
    res.headers.Set("Content-Length", std::to_string(body.length));
  }
  res.body.clear();
  res.stream = nullptr;
  res.file = std::move(body);
  res.written = true;
}

}  // namespace

void Context::Next() {
  if (chain_ == nullptr) return;
  // The engine calls Next once; a middleware calling it runs the rest of the chain inside
  // itself. A step that returns without calling it lets the loop go on; Abort ends the loop.
  while (!aborted_ && index_ < chain_->size()) {
    // The index moves on before the call, so a nested Next starts at the following handler; moving
    // it afterwards would run the same handler again without end. Once a nested call has run the
    // rest, the outer loop finds nothing left.
    const Handler& h = (*chain_)[index_++];
    h(*this);
  }
}

void Context::JSON(int status, const ojson& body) {
  SetBody(res_, status, kJsonType, DumpJson(body));
}

void Context::JSON(int status, const json& body) {
  SetBody(res_, status, kJsonType, DumpJson(body));
}

void Context::Error(int status, std::string_view error) {
  ojson body = ojson::object();
  body["error"] = std::string(error);
  JSON(status, body);
}

void Context::String(int status, std::string_view text, std::string_view content_type) {
  SetBody(res_, status, content_type, std::string(text));
}

void Context::Data(int status, std::string_view content_type, std::string body) {
  SetBody(res_, status, content_type, std::move(body));
}

// Answers without content. Headers set earlier stay in place.
void Context::Status(int status) {
  res_.status = status;
  res_.body.clear();
  res_.file.reset();
  res_.stream = nullptr;
  res_.written = true;
}

void Context::Redirect(int status, std::string_view location) {
  // Accepts 300 to 308 and 201, which may carry a Location too. Other codes throw before the reply
  // is touched.
  if ((status < 300 || status > 308) && status != 201) {
    throw std::invalid_argument("cannot redirect with status code " + std::to_string(status));
  }
  detail::WriteRedirect(req_, res_, status, location);
}

void Context::File(const std::string& path) {
  // Tests the request path, not `path`, which is opened as handed in.
  if (ContainsDotDot(req_.path)) {
    detail::WriteTextError(res_, 400, "invalid URL path");
    return;
  }
  constexpr std::string_view kIndex = "/index.html";
  if (req_.path.size() >= kIndex.size() &&
      std::string_view(req_.path).substr(req_.path.size() - kIndex.size()) == kIndex) {
    // "/docs/index.html" is sent to "/docs/", where the folder branch below serves the same file,
    // so the page has a single address.
    LocalRedirect(req_, res_, "./");
    return;
  }
  std::string name = path;
  Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // errno must be read before another system call can change it; Fd's constructor and get() make
    // none.
    WriteOpenError(res_, errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    WriteOpenError(res_, errno);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    // Without the final slash, relative links in the index page would resolve one level too high.
    // "/docs" is answered with "docs/", which the client resolves to "/docs/".
    if (req_.path.empty() || req_.path.back() != '/') {
      LocalRedirect(req_, res_, std::string(BaseName(req_.path)) + "/");
      return;
    }
    while (!name.empty() && name.back() == '/') name.pop_back();
    name += "/index.html";
    Fd index(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat ist {};
    // A missing, unreadable or non-regular index gets the same 403.
    if (index.get() < 0 || ::fstat(index.get(), &ist) != 0 || !S_ISREG(ist.st_mode)) {
      // Folders are never listed.
      detail::WriteTextError(res_, 403, "403 Forbidden");
      return;
    }
    ServeContent(req_, res_, name, index.get(), ist);
    return;
  }
  ServeContent(req_, res_, name, fd.get(), st);
}

// Runs the pending handler at most once: the pointer is cleared before the call, so neither an
// exception nor a nested RunAhead can start it again. Exceptions are logged and swallowed, so the
// caller carries on as if there had been no such step.
void Context::RunAhead() {
  const Handler* ahead = ahead_;
  ahead_ = nullptr;
  if (ahead == nullptr) return;
  try {
    (*ahead)(*this);
  } catch (const std::exception& e) {
    // The handler reads for itself.
    std::fprintf(stderr, "web: look-ahead step of %s %s: %s\n", req_.method.c_str(),
                 req_.path.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "web: look-ahead step of %s %s: unknown exception\n", req_.method.c_str(),
                 req_.path.c_str());
  }
}

// The producer is only stored here, not run, so whatever it captures must live until it is called.
void Context::Stream(int status, std::string_view content_type, StreamProducer producer) {
  res_.status = status;
  res_.headers.Set("Content-Type", std::string(content_type));
  res_.body.clear();
  res_.file.reset();
  res_.stream = std::move(producer);
  res_.written = true;
}

// Returns null after a 500 reply when the response carries no upgrade hook, so callers must test
// the result.
std::shared_ptr<WebSocket> Context::UpgradeWebSocket(const WebSocketOptions& options) {
  if (!res_.upgrade) {
    Error(500, "websocket unavailable");
    return nullptr;
  }
  auto hook = std::move(res_.upgrade);
  // Cleared explicitly because a move need not leave its source empty; the test above relies on
  // that to refuse a second upgrade. The flags are set before the hook runs, so they hold whatever
  // it returns.
  res_.upgrade = nullptr;
  res_.upgraded = true;
  res_.written = true;
  return hook(options);
}

}  // namespace orvella::web
