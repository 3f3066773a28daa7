/*
 * Sorts a source string into not RTSP, invalid or valid from its characters alone, with no name
 * lookup or connection. Classify checks the scheme, then the bytes, then cuts out the authority
 * and passes on its host and port, so the helpers see neither path nor user info.
 */
#include "pkg/rtspsrc/rtspsrc.h"

#include <string_view>

namespace orvella::rtspsrc {

namespace {

constexpr std::string_view kScheme = "rtsp://";

bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// The five-digit cap keeps the caller's sum at 99999 or less, so it cannot overflow an int.
bool Digits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// host[:port], the host a name, an IPv4 address or a bracketed IPv6 address.
bool ValidHostPort(std::string_view hp) {
  std::string_view host = hp;
  std::string_view port;
  bool has_port = false;
  // Colons inside brackets belong to the address, so a port is looked for only after the "]".
  if (!hp.empty() && hp.front() == '[') {
    const size_t close = hp.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : hp.substr(1, close - 1)) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
            c == ':' || c == '.')) {
        return false;
      }
    }
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      has_port = true;
      port = rest.substr(1);
    }
    host = {};
  } else {
    const size_t colon = hp.find(':');
    if (colon != std::string_view::npos) {
      host = hp.substr(0, colon);
      port = hp.substr(colon + 1);
      has_port = true;
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (!HostChar(c)) return false;
    }
  }
  // A separate flag lets "cam:" be refused for its empty port, while "cam" passes without one.
  if (has_port) {
    if (!Digits(port)) return false;
    int v = 0;
    for (char c : port) v = v * 10 + (c - '0');
    if (v < 1 || v > 65535) return false;
  }
  return true;
}

}  // namespace

Kind Classify(std::string_view src) {
  if (src.substr(0, kScheme.size()) != kScheme) return Kind::kNotRTSP;
  for (char ch : src) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below without
    // this cast.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '#') return Kind::kInvalid;
  }
  std::string_view rest = src.substr(kScheme.size());
  const size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  // Cutting at the last "@" turns "u:p@cam:554" into "cam:554", so the colon in "u:p" is not taken
  // for the port's.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  return ValidHostPort(authority) ? Kind::kValid : Kind::kInvalid;
}

}  // namespace orvella::rtspsrc
