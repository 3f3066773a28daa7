#include "platform/s3/sigv4.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvella::s3 {
namespace {

// The example credentials, bucket and time of AWS's published Signature Version 4 examples for S3.
const Credentials kCreds{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
constexpr char kHost[] = "examplebucket.s3.amazonaws.com";
constexpr char kDate[] = "20130524T000000Z";
constexpr char kRegion[] = "us-east-1";

TEST(SigV4Test, GetObjectExample) {
  SignInput in{"GET",
               "/test.txt",
               {},
               {{"Host", kHost},
                {"Range", "bytes=0-9"},
                {"x-amz-content-sha256", kEmptySha256},
                {"x-amz-date", kDate}},
               kEmptySha256};
  std::string canonical = CanonicalRequest(in);
  EXPECT_EQ(
      canonical,
      "GET\n/test.txt\n\n"
      "host:examplebucket.s3.amazonaws.com\n"
      "range:bytes=0-9\n"
      "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
      "x-amz-date:20130524T000000Z\n\n"
      "host;range;x-amz-content-sha256;x-amz-date\n"
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(StringToSign(kDate, kRegion, canonical),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
  EXPECT_EQ(AuthorizationHeader(kCreds, kRegion, kDate, in),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4Test, MoreHeaderSignedExamples) {
  struct Case {
    const char* name;
    SignInput in;
    std::string signature;
  };
  const std::string put_hash = Sha256Hex("Welcome to Amazon S3.");
  EXPECT_EQ(put_hash, "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
  const Case cases[] = {
      {"put object with a reserved character in the key",
       {"PUT",
        "/" + UriEncode("test$file.text", false),
        {},
        // Given out of order and in mixed case: the canonical form sorts and lower-cases.
        {{"x-amz-storage-class", "REDUCED_REDUNDANCY"},
         {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
         {"Host", kHost},
         {"X-Amz-Date", kDate},
         {"x-amz-content-sha256", put_hash}},
        put_hash},
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"sub-resource without a value",
       {"GET",
        "/",
        {{"lifecycle", ""}},
        {{"Host", kHost}, {"x-amz-date", kDate}, {"x-amz-content-sha256", kEmptySha256}},
        kEmptySha256},
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"query parameters sorted by name",
       {"GET",
        "/",
        {{"prefix", "J"}, {"max-keys", "2"}},
        {{"Host", kHost}, {"x-amz-date", kDate}, {"x-amz-content-sha256", kEmptySha256}},
        kEmptySha256},
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(kCreds, kRegion, kDate, CanonicalRequest(c.in)), c.signature) << c.name;
  }
}

TEST(SigV4Test, PresignedGetExample) {
  SignInput in{"GET", "/test.txt", {}, {{"host", kHost}}, ""};
  EXPECT_EQ(PresignQuery(kCreds, kRegion, kDate, 86400, in),
            "X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");

  // A session token is signed along with the rest.
  Credentials with_token = kCreds;
  with_token.session_token = "tok/en=";
  std::string q = PresignQuery(with_token, kRegion, kDate, 86400, in);
  EXPECT_NE(q.find("&X-Amz-Security-Token=tok%2Fen%3D&X-Amz-SignedHeaders=host&"),
            std::string::npos)
      << q;
  EXPECT_EQ(q.find("aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"),
            std::string::npos);
}

TEST(SigV4Test, CanonicalForms) {
  struct Enc {
    std::string in, keep_slash, encode_slash;
  };
  const Enc encodings[] = {
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"a b+c", "a%20b%2Bc", "a%20b%2Bc"},
      {"dir/file", "dir/file", "dir%2Ffile"},
      {"*!'()=&$", "%2A%21%27%28%29%3D%26%24", "%2A%21%27%28%29%3D%26%24"},
      {"照片", "%E7%85%A7%E7%89%87", "%E7%85%A7%E7%89%87"},
  };
  for (const auto& e : encodings) {
    EXPECT_EQ(UriEncode(e.in, false), e.keep_slash) << e.in;
    EXPECT_EQ(UriEncode(e.in, true), e.encode_slash) << e.in;
  }

  EXPECT_EQ(CanonicalQuery({{"prefix", "a/b c"}, {"delimiter", "/"}, {"b", "2"}, {"b", "1"}}),
            "b=1&b=2&delimiter=%2F&prefix=a%2Fb%20c");

  // Values trimmed, inner runs of spaces folded, repeated names joined.
  SignInput in{"GET",
               "/b/k",
               {},
               {{"X-Amz-Meta-A", "  one   two  "}, {"host", "h"}, {"x-amz-meta-a", "three"}},
               "UNSIGNED-PAYLOAD"};
  EXPECT_EQ(CanonicalRequest(in),
            "GET\n/b/k\n\nhost:h\nx-amz-meta-a:one two,three\n\nhost;x-amz-meta-a\n"
            "UNSIGNED-PAYLOAD");

  using std::chrono::seconds;
  EXPECT_EQ(AmzDate(std::chrono::system_clock::time_point(seconds(1369353600))), kDate);
  EXPECT_EQ(Sha256Hex(""), kEmptySha256);
}

}  // namespace
}  // namespace orvella::s3
