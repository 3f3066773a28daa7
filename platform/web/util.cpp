// Headers, query access, URL coding, content types and HTTP dates.
#include <algorithm>
#include <array>
#include <ctime>

#include "pkg/text/percent.h"
#include "platform/web/html_page.h"
#include "platform/web/internal.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale and bytes of 0x80 and
// above pass through: 'A' (65) becomes 'a' (97), while '[' stays as it is.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

using detail::EqualFold;

// Both URL decoders test for the -1 before they combine two digits, since 0 is a valid digit
// value. 'f' and 'F' both give 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the query text pair by pair, calling f(key, value) with both decoded. Pairs whose
// key holds ';' or whose escapes are malformed are skipped, as a standard query parser does.
template <class F>
void ForEachQueryPair(std::string_view q, F&& f) {
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    // The rest of the query is cut off before any check can skip the pair. Otherwise a continue
    // would loop on the same text for good. With no further '&', q becomes empty and this is the
    // last round.
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    // An empty pair comes from a doubled or trailing '&'. The ';' test covers the whole pair,
    // before decoding, so "a=1;b=2" yields nothing, whereas an encoded %3B gets through.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Only the first '=' splits the pair: "a=b=c" gives key "a" and value "b=c". Without one, as
    // in "flag", the whole pair is the key and the value is empty.
    size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto key = detail::TryUrlDecode(k, true);
    if (!key) continue;
    auto value = detail::TryUrlDecode(v, true);
    if (!value) continue;
    // The callback returns true to go on and false to stop the walk. It gets ownership of the
    // value, so it can move it into its result without a copy.
    if (!f(*key, std::move(*value))) return;
  }
}

}  // namespace

// ---- Headers ----

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (EqualFold(k, name)) return v;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const auto& kv : items_) {
    if (EqualFold(kv.first, name)) return true;
  }
  return false;
}

// Collects the values in the order they were added, which matters for headers that Add has
// repeated.
std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) {
    if (EqualFold(k, name)) out.push_back(v);
  }
  return out;
}

// Leaves exactly one entry for the name. If one exists, its position and original spelling are
// kept and just the value changes: setting "content-type" over "Content-Type" still stores
// "Content-Type".
void Headers::Set(std::string name, std::string value) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const auto& kv) { return EqualFold(kv.first, name); });
  if (it == items_.end()) {
    items_.emplace_back(std::move(name), std::move(value));
    return;
  }
  // The search for duplicates starts after this entry, so erasing them moves only later items.
  // That keeps both the iterator and the name the predicate compares against valid throughout.
  it->second = std::move(value);
  // Drop any further values of the same name.
  items_.erase(std::remove_if(it + 1, items_.end(),
                              [&](const auto& kv) { return EqualFold(kv.first, it->first); }),
               items_.end());
}

// Appends without looking for the name, so repeated calls build up several values; Set is the one
// that replaces.
void Headers::Add(std::string name, std::string value) {
  items_.emplace_back(std::move(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const auto& kv) { return EqualFold(kv.first, name); }),
               items_.end());
}

// ---- Request ----

std::string Request::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// Gives an empty string both for a missing key and for "key=". Callers that must tell the two
// apart use QueryOpt.
std::string Request::Query(std::string_view key) const {
  return QueryOpt(key).value_or(std::string());
}

// The query is parsed afresh on each call. The first match wins and ends the walk, so "a=1&a=2"
// gives "1" for "a". Keys are compared after decoding and with case.
std::optional<std::string> Request::QueryOpt(std::string_view key) const {
  std::optional<std::string> out;
  ForEachQueryPair(raw_query, [&](const std::string& k, std::string v) {
    if (k != key) return true;
    out = std::move(v);
    return false;
  });
  return out;
}

// Judges the decoded keys and values that the walker yields and stops at the first that isn't
// valid UTF-8. Pairs the walker skips don't affect the result, and an empty query gives true.
bool Request::QueryIsText() const {
  bool ok = true;
  ForEachQueryPair(raw_query, [&](const std::string& k, std::string v) {
    ok = detail::IsValidUtf8(k, false) && detail::IsValidUtf8(v, false);
    return ok;
  });
  return ok;
}

// Unlike QueryOpt, the callback returns true even after a match, so the walk reaches the end and
// repeated keys are gathered in query order.
std::vector<std::string> Request::QueryAll(std::string_view key) const {
  std::vector<std::string> out;
  ForEachQueryPair(raw_query, [&](const std::string& k, std::string v) {
    if (k == key) out.push_back(std::move(v));
    return true;
  });
  return out;
}

// ---- URL coding ----

std::string UrlDecode(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own increment passes the '%'. A decoded byte isn't
        // examined again, so "%2B" gives '+' and not a space, and "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string UrlEncode(std::string_view s) { return text::PercentEncode(s, text::kPercentForm); }

// ---- content types ----

std::string MimeTypeByExtension(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "v1.2/readme" has no extension. For
  // "x.tar.gz" the last dot counts and ".gz" is looked up.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  for (char& c : ext) c = Lower(c);
  struct Entry {
    std::string_view ext, type;
  };
  // The entries must stay sorted by extension in byte order, because the lookup below is a binary
  // search. Digits sort before letters, hence ".m3u8" and ".m4a" ahead of ".map". Keys are lower
  // case to match the folded extension.
  static constexpr Entry kTypes[] = {
      {".7z", "application/x-7z-compressed"},
      {".apk", "application/vnd.android.package-archive"},
      {".avi", "video/x-msvideo"},
      {".avif", "image/avif"},
      {".bin", "application/octet-stream"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".flac", "audio/flac"},
      {".flv", "video/x-flv"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".m3u8", "application/vnd.apple.mpegurl"},
      {".m4a", "audio/mp4"},
      {".map", "application/json"},
      {".md", "text/markdown; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mkv", "video/x-matroska"},
      {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".ogg", "audio/ogg"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".svg", "image/svg+xml"},
      {".tar", "application/x-tar"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ts", "video/mp2t"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/x-wav"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xml", "text/xml; charset=utf-8"},
      {".yaml", "application/yaml"},
      {".yml", "application/yaml"},
      {".zip", "application/zip"},
  };
  auto it = std::lower_bound(std::begin(kTypes), std::end(kTypes), ext,
                             [](const Entry& e, const std::string& x) { return e.ext < x; });
  // The search returns the first entry not less than the extension, which may be a different one
  // or the end, so equality still has to be checked.
  if (it != std::end(kTypes) && it->ext == ext) return std::string(it->type);
  return {};
}

namespace detail {

// The strict decoder used for query pairs: one malformed or cut-off escape fails the whole string.
// An empty input succeeds with an empty string, which is distinct from nullopt.
std::optional<std::string> TryUrlDecode(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(plus_as_space && c == '+' ? ' ' : c);
    }
  }
  return out;
}

namespace {
// Indexed directly by tm_wday, which counts from Sunday as 0, and by tm_mon below, which counts
// from January as 0. The order must not change.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// Formats in UTC with the fixed English names above rather than the locale's. Time 0 gives "Thu,
// 01 Jan 1970 00:00:00 GMT", 29 characters, which fits the buffer.
std::string HttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view s) {
  // RFC 1123, RFC 850 and the asctime form, in that order.
  static constexpr const char* kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                           "%a %b %e %H:%M:%S %Y"};
  // strptime needs a terminated string, which a string_view doesn't promise.
  std::string text(s);
  for (const char* form : kForms) {
    // Cleared for each form, so fields filled in by a failed attempt can't leak into the next.
    std::tm tm{};
    const char* end = strptime(text.c_str(), form, &tm);
    // A form counts only if it used up the whole text; trailing characters make it fail. timegm
    // reads the fields as UTC, where mktime would apply the local zone.
    if (end != nullptr && *end == '\0') return timegm(&tm);
  }
  return std::nullopt;
}

// Compares ASCII letters without regard to case and other bytes exactly. The length check up front
// also keeps b[i] in range.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Decodes each character and checks its value as well as its byte pattern. With
// allow_truncated_tail, an incomplete last character is accepted if the bytes present fit the
// pattern. Empty input is valid.
bool IsValidUtf8(std::string_view s, bool allow_truncated_tail) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The lead byte's high bits give the length and its low bits start the code point. A stray
    // continuation byte (0x80 to 0xBF) or 0xF8 and above matches no case and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) {
      // A character cut by the end of a sniffed prefix still counts as text.
      if (!allow_truncated_tail) return false;
      for (size_t j = i + 1; j < n; ++j) {
        if ((static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) return false;
      }
      return true;
    }
    for (size_t j = 1; j < len; ++j) {
      unsigned char cc = static_cast<unsigned char>(s[i + j]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses values written with more bytes than needed, those beyond Unicode's range and the
    // surrogates. C0 AF, for example, decodes to 0x2F, which fits in one byte, so it fails the
    // two-byte minimum of 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// Tests run from specific to general: markup, then fixed signatures, then container formats, then
// text or binary. The first hit wins. Empty data reaches the end and counts as UTF-8 plain text.
std::string DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  // For data shorter than the signature, substr gives a shorter view, which simply compares
  // unequal.
  auto starts = [&](std::string_view sig) { return data.substr(0, sig.size()) == sig; };

  // Markup signatures may follow white space and are matched without regard to case.
  size_t ws = 0;
  while (ws < data.size() && (data[ws] == ' ' || data[ws] == '\t' || data[ws] == '\n' ||
                              data[ws] == '\r' || data[ws] == '\f')) {
    ++ws;
  }
  std::string_view body = data.substr(ws);
  static constexpr std::string_view kHtml[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  for (std::string_view sig : kHtml) {
    // Skips signatures that leave no following byte, which makes the read of body[sig.size()]
    // below valid.
    if (body.size() <= sig.size()) continue;
    bool same = true;
    for (size_t i = 0; i < sig.size() && same; ++i) same = Lower(body[i]) == Lower(sig[i]);
    // The signature must be followed by a byte that ends a tag.
    char next = body[sig.size()];
    // This check is what keeps short signatures from matching longer names: "<BR>" doesn't match
    // "<B", as 'R' follows, and goes on to its own entry.
    if (same && (next == ' ' || next == '>')) return "text/html; charset=utf-8";
  }
  if (body.substr(0, 5) == "<?xml") return "text/xml; charset=utf-8";

  struct Sig {
    std::string_view magic, type;
  };
  // Signatures containing a zero byte need an explicit length, since a view built from a plain
  // literal stops at the first zero; one starting with zero would be empty and match all data. The
  // literal before "asm" is split because 'a' would otherwise be read as part of the hex escape.
  static constexpr Sig kSigs[] = {
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"BM", "image/bmp"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {std::string_view("OggS\x00", 5), "application/ogg"},
      {"ID3", "audio/mpeg"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"Rar!\x1A\x07", "application/x-rar-compressed"},
      {std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
  };
  for (const Sig& sig : kSigs) {
    if (starts(sig.magic)) return std::string(sig.type);
  }
  // RIFF files share their first four bytes; the format name follows a four-byte size, at offset
  // 8. This test reads six bytes from there, hence the minimum of 14.
  if (data.size() >= 14 && starts("RIFF") && data.substr(8, 6) == "WEBPVP") return "image/webp";
  if (data.size() >= 12 && starts("RIFF") && data.substr(8, 4) == "WAVE") return "audio/wave";
  if (data.size() >= 12 && starts("RIFF") && data.substr(8, 4) == "AVI ") return "video/avi";
  if (data.size() >= 12 && data.substr(4, 4) == "ftyp") return "video/mp4";

  for (unsigned char c : data) {
    // Bytes that never occur in text.
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  // The cut at 512 bytes may fall inside a character, so an incomplete tail is tolerated here.
  return IsValidUtf8(data, true) ? "text/plain; charset=utf-8" : "application/octet-stream";
}

// The views point to string literals and stay valid for the whole run. An unlisted status gives an
// empty view.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 416:
      return "Requested Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return {};
  }
}

// Resolves a path by text alone, without touching the file system. Empty segments, "." and
// trailing slashes vanish: "/a/../b//c/" gives "/b/c". The result is never empty; "a/.." gives
// ".".
std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The bound is inclusive so that i may equal the size after a trailing slash; that last segment
  // is empty and skipped. Setting i to j + 1 then ends the loop.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
      // skip
    } else if (seg == "..") {
      // ".." removes the segment before it unless that is itself a kept "..". With nothing to
      // remove, a rooted path drops it, so "/../x" gives "/x", while a relative one keeps it, so
      // "../../x" is unchanged.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

std::string EscapePath(std::string_view p) { return text::PercentEncode(p, text::kPercentPath); }

namespace {

// Works in a single pass, so the '&' of an inserted entity isn't escaped again. Both quote
// characters are covered, which lets the result stand inside a quoted attribute.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Tells targets that WriteRedirect must leave alone from paths it has to resolve. "mailto:x" and
// "//host/p" return true; "a/b:c" returns false because a slash comes before the colon, and "1a:b"
// because a scheme must start with a letter.
bool HasSchemeOrHost(std::string_view url) {
  if (url.substr(0, 2) == "//") return true;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  size_t stop = url.find_first_of("/?#");
  if (stop != std::string_view::npos && stop < colon) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void WriteRedirect(const Request& req, Response& res, int status, std::string_view location) {
  std::string url(location);
  if (!HasSchemeOrHost(url)) {
    std::string_view old = req.path.empty() ? std::string_view("/") : std::string_view(req.path);
    if (url.empty() || url[0] != '/') {
      // Resolves against the directory of the request path: from "/a/b/c", "../d?x=1" becomes
      // "/a/b/../d?x=1", and after cleaning "/a/d?x=1". If the old path has no slash, npos + 1
      // wraps to 0 and the prefix is empty.
      url = std::string(old.substr(0, old.find_last_of('/') + 1)) + url;
    }
    std::string query;
    // The query is set aside so that CleanPath can't alter dots or slashes in it.
    if (size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    // Must be noted before cleaning, because CleanPath drops a trailing slash. It is put back
    // unless the result is already "/".
    bool trailing = !url.empty() && url.back() == '/';
    url = CleanPath(url);
    if (trailing && url.back() != '/') url.push_back('/');
    url += query;
  }
  // Read before the headers below are set. If the caller has already chosen a content type,
  // neither the page headers nor the link body is added.
  bool had_type = res.headers.Has("Content-Type");
  res.headers.Set("Location", text::PercentEncode(url, text::kPercentNonAscii));
  res.status = status;
  res.body.clear();
  res.file.reset();
  res.stream = nullptr;
  if (!had_type && (req.method == "GET" || req.method == "HEAD")) {
    res.headers.Set("Content-Type", "text/html; charset=utf-8");
    // The note's one link is the whole page: it runs nothing.
    res.headers.Set("Content-Security-Policy", std::string(kInertPagePolicy));
    res.headers.Set("X-Content-Type-Options", "nosniff");
  }
  // HEAD gets the same headers as GET but no body. The link uses the resolved URL, escaped for
  // HTML, not the percent-encoded Location value.
  if (!had_type && req.method == "GET") {
    res.body =
        "<a href=\"" + HtmlEscape(url) + "\">" + std::string(StatusText(status)) + "</a>.\n\n";
  }
  res.written = true;
}

void WriteTextError(Response& res, int status, std::string_view text) {
  // A length set earlier would describe the body being replaced. The file and stream are also
  // dropped below, so the text is the one body source left.
  res.headers.Del("Content-Length");
  res.headers.Set("Content-Type", "text/plain; charset=utf-8");
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.status = status;
  res.file.reset();
  res.stream = nullptr;
  res.body.assign(text);
  res.body.push_back('\n');
  res.written = true;
}

}  // namespace detail
}  // namespace orvella::web
