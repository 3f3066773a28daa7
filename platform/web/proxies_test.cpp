/*
 * Table-driven checks of the proxy list, the client address derived through it and the loopback
 * tests. Each table pairs an input with the expected answer, and a loop feeds it to the real
 * functions, with requests and headers built in memory. The three proxy tests go from parsing
 * entries, through matching addresses, to walking forwarding headers, which depends on both.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::web {
namespace {

TEST(TrustedProxiesTest, RejectsEntriesThatAreNeitherAddressNorRange) {
  struct Case {
    std::string entry, message;
  };
  const std::vector<Case> cases = {
      {"x", "invalid IP address: x"},
      {"10.0.0.256", "invalid IP address: 10.0.0.256"},
      {"fe80::1%eth0", "invalid IP address: fe80::1%eth0"},
      {"10.0.0.0/33", "invalid CIDR address: 10.0.0.0/33"},
      {"::1/129", "invalid CIDR address: ::1/129"},
      {"10.0.0.0/", "invalid CIDR address: 10.0.0.0/"},
      {"proxy/8", "invalid CIDR address: proxy/8"},
  };
  for (const auto& c : cases) {
    try {
      // A valid entry comes first, so the bad one must be caught in second place too.
      TrustedProxies p({"127.0.0.1", c.entry});
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << c.entry << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(TrustedProxiesTest, ContainsAddressesAndRanges) {
  TrustedProxies p({"10.1.0.0/16", "192.168.1.5", "fd00::/8", "::1", "::ffff:172.16.0.0/108"});
  struct Case {
    std::string ip;
    bool want;
  };
  const std::vector<Case> cases = {
      {"10.1.200.3", true},   {"10.2.0.1", false},    {"192.168.1.5", true},
      {"192.168.1.6", false}, {"fd12:3456::1", true}, {"fe80::1", false},
      {"::1", true},          {"127.0.0.1", false},   {"::ffff:10.1.0.9", true},  // mapped = IPv4
      {"172.16.3.4", true},   {"172.32.0.1", false},  {"not-an-ip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p.Contains(c.ip), c.want) << c.ip;
  // A default-built list matches nothing, not even loopback.
  EXPECT_FALSE(TrustedProxies().Contains("127.0.0.1"));
}

TEST(TrustedProxiesTest, ClientAddressBehindTrustedProxies) {
  TrustedProxies p({"10.0.0.0/8"});
  struct Case {
    std::string peer, xff, real_ip, want;
  };
  const std::vector<Case> cases = {
      // An untrusted peer is the client, whatever it claims.
      {"203.0.113.9", "1.2.3.4", "5.6.7.8", "203.0.113.9"},
      // From the last entry back to the first address that is not a trusted proxy.
      {"10.0.0.1", "1.2.3.4, 198.51.100.7, 10.0.0.2", "", "198.51.100.7"},
      {"10.0.0.1", "1.2.3.4 , 10.0.0.3,10.0.0.2", "", "1.2.3.4"},
      // All trusted: the first entry.
      {"10.0.0.1", "10.9.9.9, 10.0.0.2", "", "10.9.9.9"},
      // An unparsable entry spoils the header; the real-IP header comes next.
      {"10.0.0.1", "1.2.3.4, garbage", "5.6.7.8", "5.6.7.8"},
      {"10.0.0.1", "", "5.6.7.8", "5.6.7.8"},
      {"10.0.0.1", "garbage", "", "10.0.0.1"},
      {"::ffff:10.0.0.1", "", "", "10.0.0.1"},
  };
  for (const auto& c : cases) {
    Headers h;
    // An empty string in the table stands for a header that is not sent, rather than one sent
    // blank.
    if (!c.xff.empty()) h.Add("X-Forwarded-For", c.xff);
    if (!c.real_ip.empty()) h.Add("X-Real-IP", c.real_ip);
    EXPECT_EQ(p.ClientIP(c.peer, h), c.want) << c.peer << " / " << c.xff << " / " << c.real_ip;
    // The connection's peer read once, as the engine does, answers the same.
    const TrustedProxies::Peer peer = p.ForPeer(c.peer);
    // Both overloads must agree, since the text one goes through ForPeer itself.
    EXPECT_EQ(p.ClientIP(peer, h), c.want) << c.peer << " / " << c.xff << " / " << c.real_ip;
  }
}

TEST(LoopbackTest, IsLoopbackAndLocalRequest) {
  for (const char* ip : {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(IsLoopback(ip)) << ip;
  // "localhost" fails because names are not resolved; the text must parse as an address.
  for (const char* ip : {"128.0.0.1", "::2", "0.0.0.0", "", "localhost"})
    EXPECT_FALSE(IsLoopback(ip)) << ip;

  struct Case {
    std::string peer;
    std::vector<std::pair<std::string, std::string>> headers;
    bool want;
  };
  // A case is true only if the peer and every client named in the headers are loopback. The
  // address in "by=" names no client and is ignored, and a Forwarded value with no "for=" at all
  // does not object. "unknown" and "_hidden" are false because neither parses as an address.
  const std::vector<Case> cases = {
      {"127.0.0.1", {}, true},
      {"::1", {{"X-Forwarded-For", "127.0.0.1, ::1"}, {"X-Real-IP", "127.0.0.2"}}, true},
      {"192.168.1.2", {}, false},
      // A local reverse proxy forwarding for someone else.
      {"127.0.0.1", {{"X-Forwarded-For", "127.0.0.1, 203.0.113.9"}}, false},
      {"127.0.0.1", {{"X-Real-IP", "203.0.113.9"}}, false},
      // Every value of a repeated header counts.
      {"127.0.0.1", {{"X-Forwarded-For", "127.0.0.1"}, {"X-Forwarded-For", "10.0.0.1"}}, false},
      {"127.0.0.1", {{"X-Forwarded-For", "unknown"}}, false},
      // The other headers in which proxies name their client.
      {"127.0.0.1", {{"X-Client-IP", "203.0.113.9"}}, false},
      {"127.0.0.1", {{"True-Client-IP", "203.0.113.9"}}, false},
      {"127.0.0.1", {{"CF-Connecting-IP", "203.0.113.9"}}, false},
      {"127.0.0.1", {{"X-Cluster-Client-IP", "203.0.113.9"}}, false},
      {"127.0.0.1", {{"True-Client-IP", "::1"}}, true},
      // Forwarded (RFC 7239): every "for=" of every element, quoted, bracketed or with a port.
      {"127.0.0.1", {{"Forwarded", "for=127.0.0.1;proto=http, For=\"[::1]:4711\""}}, true},
      {"127.0.0.1", {{"Forwarded", "by=203.0.113.9;for=\"127.0.0.1:80\""}}, true},
      {"127.0.0.1", {{"Forwarded", "proto=https;host=example.org"}}, true},
      {"127.0.0.1", {{"Forwarded", "for=127.0.0.1, for=198.51.100.7"}}, false},
      {"127.0.0.1", {{"Forwarded", "proto=http;FOR=\"[2001:db8::17]:4711\""}}, false},
      {"127.0.0.1", {{"Forwarded", "for=198.51.100.7:8080"}}, false},
      {"127.0.0.1", {{"Forwarded", "for=unknown"}}, false},
      {"127.0.0.1", {{"Forwarded", "for=_hidden"}}, false},
      {"127.0.0.1", {{"Forwarded", "for=127.0.0.1"}, {"Forwarded", "for=10.0.0.1"}}, false},
  };
  for (const auto& c : cases) {
    Request r;
    r.peer_ip = c.peer;
    // Headers are added one by one, so a name listed twice is added twice, which the
    // repeated-header cases need.
    for (const auto& [k, v] : c.headers) r.headers.Add(k, v);
    EXPECT_EQ(IsLocalRequest(r), c.want)
        << c.peer << " " << (c.headers.empty() ? "" : c.headers.back().second);
  }
}

}  // namespace
}  // namespace orvella::web
