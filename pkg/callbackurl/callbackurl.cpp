#include "pkg/callbackurl/callbackurl.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "pkg/text/text.h"

namespace orvella::callbackurl {
namespace {

bool IsAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// The host part of an address, brackets removed; false when the authority does not parse.
bool SplitHost(const std::string& url, std::string& host) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const size_t start = sep + 3;
  const size_t end = url.find_first_of("/?#", start);
  host = url.substr(start, end == std::string::npos ? end : end - start);
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    host = host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  return true;
}

bool RefusedIPv4(uint32_t a) {
  const uint32_t first = a >> 24;
  return first == 0 || first == 127 ||    // unspecified ("this network"), loopback
         (a >> 16) == 0xA9FE ||           // 169.254.0.0/16, link-local
         (first >= 224 && first <= 239);  // multicast
}

}  // namespace

std::string Host(const std::string& url) {
  std::string host;
  return SplitHost(url, host) ? host : "";
}

bool RefusedAddress(std::string_view ip) {
  const std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return RefusedIPv4(ntohl(v4.s_addr));
  in6_addr v6{};
  // A zone ("fe80::1%eth0") names a link: such an address is link-local anyway.
  if (text.find('%') != std::string::npos) return true;
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return true;
  const uint8_t* b = v6.s6_addr;
  static constexpr uint8_t kZero[16] = {};
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const uint32_t low =
      (uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | uint32_t{b[15]};
  if (std::memcmp(b, kMapped, 12) == 0) return RefusedIPv4(low);  // ::ffff:a.b.c.d
  if (std::memcmp(b, kZero, 12) == 0 && low <= 1) return true;    // :: and ::1
  if (b[0] == 0xFF) return true;                                  // multicast
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;         // fe80::/10, link-local
  return false;
}

std::string Problem(const std::string& url) {
  for (unsigned char ch : url) {
    if (ch <= 0x20 || ch == 0x7f) return kProblem;
  }
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return kProblem;
  for (size_t i = 0; i < sep; ++i) {
    if (!IsAlpha(url[i])) return kProblem;
  }
  const std::string scheme = text::ToLower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return kProblem;
  const size_t start = sep + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos) {
    return kProblem;
  }
  std::string host;
  if (!SplitHost(url, host) || host.empty()) return kProblem;
  return "";
}

}  // namespace orvella::callbackurl
