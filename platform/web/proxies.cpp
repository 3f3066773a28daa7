// Trusted proxies, the client address behind them and the loopback checks.
#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

#include "platform/web/web.h"

namespace orvella::web {
namespace {

// An address in network byte order. For IPv4 the twelve bytes after the first four stay zero, and
// v4 must be checked before the bytes are compared.
struct Ip {
  bool v4 = false;
  uint8_t b[16]{};  // IPv4 in the first four bytes
};

// Parses an IPv4 or IPv6 address (no zone, no brackets). IPv4-mapped IPv6 counts as IPv4.
std::optional<Ip> ParseIp(std::string_view s) {
  char buf[64];
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy. The
  // limit leaves room for the terminator, and the longest textual address is shorter than the
  // buffer.
  if (s.empty() || s.size() >= sizeof buf) return std::nullopt;
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  Ip ip;
  if (s.find(':') == std::string_view::npos) {
    if (inet_pton(AF_INET, buf, ip.b) != 1) return std::nullopt;
    ip.v4 = true;
    return ip;
  }
  uint8_t v6[16];
  if (inet_pton(AF_INET6, buf, v6) != 1) return std::nullopt;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Folding ::ffff:a.b.c.d into IPv4 here lets range checks and loopback checks treat both
  // spellings alike.
  if (std::memcmp(v6, kMapped, 12) == 0) {
    ip.v4 = true;
    std::memcpy(ip.b, v6 + 12, 4);
  } else {
    std::memcpy(ip.b, v6, 16);
  }
  return ip;
}

std::string_view Trim(std::string_view s) {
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

std::string Format(const Ip& ip) {
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(ip.v4 ? AF_INET : AF_INET6, ip.b, buf, sizeof buf);
  return buf;
}

bool IsLoopbackIp(const Ip& ip) {
  if (ip.v4) return ip.b[0] == 127;
  static constexpr uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip.b, kOne, 16) == 0;
}

}  // namespace

// Turns each entry into a network address and a prefix length. A plain address becomes a /32 or
// /128, and the first bad entry throws, so no object with a partial list comes to exist.
TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    Net net;
    size_t slash = entry.find('/');
    if (slash == std::string::npos) {
      auto ip = ParseIp(entry);
      if (!ip) throw std::invalid_argument("invalid IP address: " + entry);
      net.v6 = !ip->v4;
      std::memcpy(net.addr, ip->b, 16);
      net.bits = ip->v4 ? 32 : 128;
    } else {
      std::string_view addr = std::string_view(entry).substr(0, slash);
      std::string_view len = std::string_view(entry).substr(slash + 1);
      auto ip = ParseIp(addr);
      bool written_v6 = addr.find(':') != std::string_view::npos;
      int bits = 0;
      bool ok = ip.has_value() && !len.empty() && len.size() <= 3;
      for (char c : len) {
        if (c < '0' || c > '9') ok = false;
        bits = bits * 10 + (c - '0');
      }
      if (!ok || bits > (written_v6 ? 128 : 32)) {
        throw std::invalid_argument("invalid CIDR address: " + entry);
      }
      // An IPv4-mapped range written in IPv6 form covers IPv4 addresses.
      if (written_v6 && ip->v4) bits = bits > 96 ? bits - 96 : 0;
      net.v6 = !ip->v4;
      net.bits = bits;
      std::memcpy(net.addr, ip->b, 16);
    }
    int total = net.v6 ? 128 : 32;
    for (int i = net.bits; i < total; ++i)
      net.addr[i / 8] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
    nets_.push_back(net);
  }
}

bool TrustedProxies::Contains(std::string_view ip_text) const {
  if (nets_.empty()) return false;
  auto ip = ParseIp(ip_text);
  if (!ip) return false;
  for (const Net& net : nets_) {
    // Both flags equal means the families differ, since one says IPv6 and the other IPv4.
    if (net.v6 == ip->v4) continue;
    // Whole bytes are compared first, then the leftover bits. A /0 has neither and matches every
    // address of its family.
    int full = net.bits / 8, rest = net.bits % 8;
    if (std::memcmp(net.addr, ip->b, full) != 0) continue;
    // For a /128, full is 16, one past the end of the address, so the partial byte may be read
    // only when bits are left over.
    if (rest != 0) {
      uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
      if ((ip->b[full] & mask) != net.addr[full]) continue;
    }
    return true;
  }
  return false;
}

// Does the peer's parsing and range check once, so a caller can reuse the result for several
// requests. Text that is not an address is kept as it is and counts as outside the ranges.
TrustedProxies::Peer TrustedProxies::ForPeer(std::string_view peer) const {
  auto peer_ip = ParseIp(peer);
  if (!peer_ip) return Peer{std::string(peer), false};
  std::string text = Format(*peer_ip);
  const bool trusted = Contains(text);
  return Peer{std::move(text), trusted};
}

std::string TrustedProxies::ClientIP(std::string_view peer, const Headers& headers) const {
  return ClientIP(ForPeer(peer), headers);
}

// Headers are consulted only when the peer is in a configured range; otherwise any client could
// name its own address. If neither header gives an answer, the peer itself is returned.
std::string TrustedProxies::ClientIP(const Peer& peer, const Headers& headers) const {
  const std::string& peer_text = peer.text;
  if (!peer.trusted) return peer_text;
  for (const char* name : {"X-Forwarded-For", "X-Real-IP"}) {
    std::string value = headers.Get(name);
    if (value.empty()) continue;
    // Proxies append, so walk from the last entry back to the first untrusted one.
    std::string_view rest(value);
    while (true) {
      size_t comma = rest.rfind(',');
      std::string_view item = Trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      // A bad or blank entry drops the whole header, because what stands to its left can no longer
      // be tied to a known proxy. The loop over names then tries the next header.
      if (!ParseIp(item)) break;
      // Stops at the first address outside the ranges, or at the leftmost entry when all are
      // inside. The entry is returned as written, not reformatted.
      if (comma == std::string_view::npos || !Contains(item)) return std::string(item);
      rest = rest.substr(0, comma);
    }
  }
  return peer_text;
}

bool IsLoopback(std::string_view ip) {
  auto parsed = ParseIp(ip);
  return parsed && IsLoopbackIp(*parsed);
}

namespace {

// The node of one "for=" parameter of a "Forwarded" element: quotes taken off, then an IPv6
// address out of its brackets, or an IPv4 address without its port. Names that are not
// addresses ("unknown", obfuscated "_x") stay as written.
std::string_view ForwardedNode(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (!v.empty() && v.front() == '[') {
    const size_t close = v.find(']');
    // Without a closing bracket the text keeps its "[", fails to parse later and so does not count
    // as loopback.
    return close == std::string_view::npos ? v : v.substr(1, close - 1);
  }
  const size_t colon = v.find(':');
  // Exactly one colon means IPv4 with a port. Two or more mean a bare IPv6 address, which must not
  // be cut.
  if (colon != std::string_view::npos && v.find(':', colon + 1) == std::string_view::npos) {
    return v.substr(0, colon);
  }
  return v;
}

// Whether every "for=" of a "Forwarded" value (RFC 7239: elements split by ",", pairs by ";")
// names a loopback address.
bool ForwardedAllLoopback(std::string_view value) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view element = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!element.empty()) {
      const size_t semi = element.find(';');
      std::string_view pair = Trim(element.substr(0, semi));
      // Moves on before the checks below, so their continue cannot meet the same pair again.
      element = semi == std::string_view::npos ? std::string_view() : element.substr(semi + 1);
      const size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view key = Trim(pair.substr(0, eq));
      // Setting bit 0x20 lowers ASCII letters, so "For" and "FOR" match as well.
      if (key.size() != 3 || (key[0] | 0x20) != 'f' || (key[1] | 0x20) != 'o' ||
          (key[2] | 0x20) != 'r') {
        continue;
      }
      if (!IsLoopback(ForwardedNode(Trim(pair.substr(eq + 1))))) return false;
    }
  }
  return true;
}

}  // namespace

bool IsLocalRequest(const Request& req) {
  // The peer must be loopback to begin with; the headers can only turn a yes into a no.
  if (!IsLoopback(req.peer_ip)) return false;
  for (const std::string& value : req.headers.Values("Forwarded")) {
    if (!ForwardedAllLoopback(value)) return false;
  }
  // Every header a proxy may name the client in; one that names anyone else is a forwarded call.
  for (const char* name : {"X-Forwarded-For", "X-Real-IP", "X-Client-IP", "True-Client-IP",
                           "CF-Connecting-IP", "X-Cluster-Client-IP"}) {
    for (const std::string& value : req.headers.Values(name)) {
      std::string_view rest(value);
      while (true) {
        size_t comma = rest.find(',');
        std::string_view item = Trim(rest.substr(0, comma));
        // Blank entries are skipped, but any other text that is not a loopback address, such as
        // "unknown", makes the request non-local.
        if (!item.empty() && !IsLoopback(item)) return false;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  return true;
}

}  // namespace orvella::web
