#include "internal/runtime/storage/rewrite.h"

#include <gtest/gtest.h>

namespace orvella::storage {
namespace {

constexpr char kSigned[] =
    "/exam-media/2024/%E7%85%A7%E7%89%87%201.jpg?X-Amz-Algorithm=AWS4-HMAC-SHA256"
    "&X-Amz-Credential=key%2F20240501%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20240501T000000Z"
    "&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=0a1b2c";

std::string U(const std::string& prefix) { return prefix + kSigned; }

TEST(RewriteMinIOHostTest, Table) {
  struct Case {
    const char* name;
    std::string url;
    std::string endpoint;
    std::string public_host;
    std::string want;
  };
  const std::string e = "minio:9000";
  const Case cases[] = {
      {"empty public host", U("http://minio:9000"), e, "", U("http://minio:9000")},
      {"public host equal to endpoint", U("http://minio:9000"), e, e, U("http://minio:9000")},
      {"host and port replaced", U("http://minio:9000"), e, "files.school.cn:8443",
       U("http://files.school.cn:8443")},
      {"host without port", U("https://minio:9000"), e, "files.school.cn",
       U("https://files.school.cn")},
      {"lower-case http prefix keeps the scheme", U("https://minio:9000"), e,
       "http://files.school.cn:9000", U("https://files.school.cn:9000")},
      {"lower-case https prefix keeps the scheme", U("http://minio:9000"), e,
       "https://files.school.cn", U("http://files.school.cn")},
      {"both prefixes removed", U("http://minio:9000"), e, "http://https://pub:1",
       U("http://pub:1")},
      {"capital scheme sets the scheme", U("http://minio:9000"), e, "HTTPS://Files.School.cn:443",
       U("https://Files.School.cn:443")},
      {"mixed-case scheme", U("https://minio:9000"), e, "Http://pub", U("http://pub")},
      {"other scheme after prefix", U("http://minio:9000"), e, "http://HTTPS://pub:2",
       U("https://pub:2")},
      {"capital scheme with a path keeps only host", U("http://minio:9000"), e,
       "HTTPS://pub:443/ignored?x=1", U("https://pub:443")},
      {"unparsable remainder is the host", "http://minio:9000/b/k?s=1", e, "HTTP://bad host",
       "http://HTTP:%2F%2Fbad%20host/b/k?s=1"},
      {"IPv6 hosts", "http://[::1]:9000/b/k?s=1", "[::1]:9000", "[fd00::7]:9000",
       "http://[fd00::7]:9000/b/k?s=1"},
      {"user info, empty query marker and fragment kept", "http://u:p%20w@minio:9000/b/k?#frag", e,
       "pub", "http://u:p%20w@pub/b/k?#frag"},
      {"raw bytes in path and query kept", "http://minio:9000/b/é k?a=b c&d=%2f", e, "pub",
       "http://pub/b/é k?a=b c&d=%2f"},
      {"unparsable: bad escape", "http://minio:9000/b/%zz?s=1", e, "pub",
       "http://minio:9000/b/%zz?s=1"},
      {"unparsable: port not a number", "http://minio:port/b?s=1", e, "pub",
       "http://minio:port/b?s=1"},
      {"unparsable: space in host", "http://mi nio/b", e, "pub", "http://mi nio/b"},
      {"unparsable: control character", "http://minio/b\n", e, "pub", "http://minio/b\n"},
      {"unparsable: missing scheme", "://minio/b", e, "pub", "://minio/b"},
      {"unparsable: unclosed IPv6", "http://[::1/b", e, "pub", "http://[::1/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RewriteMinIOHost(c.url, c.endpoint, c.public_host), c.want) << c.name;
  }
}

}  // namespace
}  // namespace orvella::storage
