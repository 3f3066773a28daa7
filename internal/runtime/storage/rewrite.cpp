#include "internal/runtime/storage/rewrite.h"

#include <optional>
#include <string_view>

#include "pkg/text/percent.h"

namespace orvella::storage {
namespace {

// A URL split the way a lenient generic parser does it (RFC 3986 with the usual web leniency).
// Only the host is ever rebuilt; every other part keeps its original bytes.
struct Url {
  std::string scheme;  // lower-cased
  std::string opaque;  // "scheme:opaque" form, no authority
  bool has_user = false;
  std::string userinfo;  // as written
  std::string host;      // decoded
  bool omit_host = false;
  std::string path;  // as written
  bool force_query = false;
  std::string query;     // as written
  std::string fragment;  // as written
};

enum class Mode { kHost, kZone, kPath, kUserinfo, kFragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a byte must be percent-encoded inside a host.
bool HostNeedsEscape(unsigned char c) { return !text::kPercentHost.Keeps(c); }

// Decodes percent escapes; nullopt where the text is not valid for its part.
std::optional<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return std::nullopt;
      // In a host, escapes stand only for non-ASCII bytes (and "%25" before an IPv6 zone).
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 3;
      continue;
    }
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && HostNeedsEscape(c)) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

std::optional<std::string> ParseHost(std::string_view host) {
  if (host.starts_with("[")) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!ValidOptionalPort(host.substr(close + 1))) return std::nullopt;
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto a = Unescape(host.substr(0, zone), Mode::kHost);
      auto b = Unescape(host.substr(zone, close - zone), Mode::kZone);
      auto c = Unescape(host.substr(close), Mode::kHost);
      if (!a || !b || !c) return std::nullopt;
      return *a + *b + *c;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return Unescape(host, Mode::kHost);
}

// Splits off a leading "scheme:"; nullopt when the text starts with ":".
std::optional<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair{std::string_view{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view{}, raw};
}

std::optional<Url> Parse(std::string_view raw) {
  Url u;
  std::string_view fragment;
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    fragment = raw.substr(hash + 1);
    raw = raw.substr(0, hash);
  }
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  auto split = SplitScheme(raw);
  if (!split) return std::nullopt;
  u.scheme = std::string(split->first);
  for (auto& c : u.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = split->second;

  size_t question = rest.find('?');
  if (!rest.empty() && rest.back() == '?' && question == rest.size() - 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (question != std::string_view::npos) {
    u.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (!rest.starts_with("/")) {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    // A relative reference may not have a colon in its first segment.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
  }

  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    size_t at = authority.rfind('@');
    auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return std::nullopt;
    u.host = *host;
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!ValidUserinfo(userinfo)) return std::nullopt;
      size_t colon = userinfo.find(':');
      if (!Unescape(userinfo.substr(0, colon), Mode::kUserinfo)) return std::nullopt;
      if (colon != std::string_view::npos &&
          !Unescape(userinfo.substr(colon + 1), Mode::kUserinfo)) {
        return std::nullopt;
      }
      u.has_user = true;
      u.userinfo = std::string(userinfo);
    }
  } else if (!u.scheme.empty() && rest.starts_with("/")) {
    u.omit_host = true;
  }

  if (!Unescape(rest, Mode::kPath)) return std::nullopt;
  u.path = std::string(rest);
  if (!fragment.empty()) {
    if (!Unescape(fragment, Mode::kFragment)) return std::nullopt;
    u.fragment = std::string(fragment);
  }
  return u;
}

std::string Format(const Url& u) {
  std::string out;
  if (!u.scheme.empty()) {
    out += u.scheme;
    out += ':';
  }
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    if (!u.scheme.empty() || !u.host.empty() || u.has_user) {
      if (!(u.omit_host && u.host.empty() && !u.has_user)) {
        if (!u.host.empty() || !u.path.empty() || u.has_user) out += "//";
        if (u.has_user) {
          out += u.userinfo;
          out += '@';
        }
        out += text::PercentEncode(u.host, text::kPercentHost);
      }
    }
    if (!u.path.empty() && u.path[0] != '/' && !u.host.empty()) out += '/';
    if (out.empty()) {
      // Keep a colon in the first segment from reading as a scheme.
      if (u.path.substr(0, u.path.find('/')).find(':') != std::string::npos) out += "./";
    }
    out += u.path;
  }
  if (u.force_query || !u.query.empty()) {
    out += '?';
    out += u.query;
  }
  if (!u.fragment.empty()) {
    out += '#';
    out += u.fragment;
  }
  return out;
}

}  // namespace

std::string RewriteMinIOHost(const std::string& url, const std::string& endpoint,
                             const std::string& public_host) {
  if (public_host.empty() || public_host == endpoint) return url;
  std::optional<Url> u = Parse(url);
  if (!u) return url;

  std::string_view host = public_host;
  if (host.starts_with("http://")) host.remove_prefix(7);
  if (host.starts_with("https://")) host.remove_prefix(8);
  std::string new_host(host);
  if (host.find("://") != std::string_view::npos) {
    if (std::optional<Url> pu = Parse(host)) {
      u->scheme = pu->scheme;
      new_host = pu->host;
    }
  }
  u->host = new_host;
  return Format(*u);
}

}  // namespace orvella::storage
