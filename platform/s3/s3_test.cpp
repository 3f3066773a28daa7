// Runs against the local S3 server (scripts/services.sh start).
#include "platform/s3/s3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/httpclient/httpclient.h"

namespace orvella::s3 {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A variable that is set but empty counts as unset, so both give the fallback. The value is copied
// into the returned string and does not depend on the environment afterwards.
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The credentials are fixed because the tests that use this either only build a client or a URL,
// or talk to an address that never answers; none needs a store to accept the keys.
Config At(std::string endpoint) {
  Config c;
  c.endpoint = std::move(endpoint);
  c.access_key = "AK";
  c.secret_key = "SK";
  return c;
}

Config TestConfig() {
  Config c;
  c.endpoint = Env("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010");
  c.access_key = Env("ORVELLA_TEST_S3_ACCESS_KEY", "S3RVER");
  c.secret_key = Env("ORVELLA_TEST_S3_SECRET_KEY", "S3RVER");
  return c;
}

// The counter keeps names apart within one process, the process id and 32 random bits between runs
// sharing a server. The result is lower case and stays below the 63 characters S3 allows for a
// bucket name. The static generator and counter have no lock, so call this from one thread.
std::string UniqueBucket() {
  static std::mt19937_64 rng(std::random_device{}());
  static int n = 0;
  char buf[64];
  // The mask leaves 32 bits, which "%08llx" pads to exactly eight hex digits: 0x1a2b becomes
  // "00001a2b".
  std::snprintf(buf, sizeof buf, "orvella-t%d-%08llx-%d", static_cast<int>(getpid()),
                static_cast<unsigned long long>(rng() & 0xffffffffULL), ++n);
  return buf;
}

// Runs `f` and returns a copy of the Error it throws, so that a test can check several of its
// fields. When nothing is thrown it records a failure and returns a blank Error with status 0,
// which lets the caller's checks go on. Exceptions of other types pass through and fail the test.
template <typename F>
Error CatchError(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no s3::Error thrown";
  return Error(0, "", "");
}

// Puts common prefixes in brackets, "a/" becoming "[a/]", so that one list of strings checks the
// order and also which entries are objects and which are prefixes.
std::vector<std::string> Keys(const std::vector<ObjectInfo>& infos) {
  std::vector<std::string> out;
  for (const auto& i : infos) out.push_back(i.is_prefix ? "[" + i.key + "]" : i.key);
  return out;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty bucket
// and an empty directory of its own, both under the same unique name.
class S3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    bucket_ = UniqueBucket();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a server that is down shows
    // up as this message instead of a run of unrelated errors. TearDown still runs.
    ASSERT_NO_THROW(client_.MakeBucket(bucket_)) << "is the S3 server running? "
                                                 << "(bash scripts/services.sh start)";
    dir_ = std::filesystem::temp_directory_path() / bucket_;
    std::filesystem::create_directories(dir_);
  }

  void TearDown() override {
    std::filesystem::remove_all(dir_);
    try {
      ListOptions all;
      // The store removes only an empty bucket, so the listing must reach keys at every depth;
      // without this flag "a/1" would come back as the prefix "a/". The vector overload finishes
      // the listing before the first removal, so deleting cannot disturb the paging.
      all.recursive = true;
      for (const auto& o : client_.ListObjects(bucket_, all)) client_.RemoveObject(bucket_, o.key);
      client_.RemoveBucket(bucket_);
    } catch (const std::exception&) {
      // clean-up only: a bucket left behind fails no test
    }
  }

  Client client_{TestConfig()};
  std::string bucket_;
  std::filesystem::path dir_;
};

TEST_F(S3Test, Buckets) {
  // A second bucket is made and removed here, so that the fixture's own bucket is still there for
  // TearDown.
  std::string other = UniqueBucket();
  EXPECT_FALSE(client_.BucketExists(other));
  client_.MakeBucket(other);
  EXPECT_TRUE(client_.BucketExists(other));

  auto buckets = client_.ListBuckets();
  auto it = std::find_if(buckets.begin(), buckets.end(),
                         [&](const BucketInfo& b) { return b.name == other; });
  ASSERT_NE(it, buckets.end());
  auto age = std::chrono::system_clock::now() - it->creation_date;
  // The date comes from the server's clock, which may run ahead of or behind this one; hence the
  // absolute difference and the wide margin.
  EXPECT_LT(std::chrono::abs(age), std::chrono::hours(1));

  Error again = CatchError([&] { client_.MakeBucket(other); });
  EXPECT_EQ(again.status(), 409);
  // S3 has two codes for this, BucketAlreadyExists and BucketAlreadyOwnedByYou, depending on who
  // owns the bucket; the common start accepts either.
  EXPECT_THAT(again.code(), StartsWith("BucketAlready"));

  client_.RemoveBucket(other);
  EXPECT_FALSE(client_.BucketExists(other));
  Error gone = CatchError([&] { client_.RemoveBucket(other); });
  EXPECT_EQ(gone.code(), "NoSuchBucket");
  EXPECT_TRUE(IsNotFound(gone));

  Error bad = CatchError([&] { client_.BucketExists("Bad/Name"); });
  EXPECT_EQ(bad.code(), "InvalidBucketName");
  // Status 0 shows that the name was refused before any request went out. Under path-style
  // addressing the slash would otherwise split it into a bucket and a key.
  EXPECT_EQ(bad.status(), 0);
}

// Each key has characters that are special in a URL or in the signed form of the request, and must
// come back byte for byte from put, get, stat and list. "%41%2F", for one, is literal text: if it
// were not encoded again, the server would decode it to "A/".
TEST_F(S3Test, ObjectRoundTripWithAwkwardKeys) {
  const std::string keys[] = {
      "plain.txt",
      "a b/c+d=e&f.txt",
      "照片/学生 1.jpg",
      "q?a=1#frag",
      "%41%2F",
      "tilde~star*paren(1)!'",
      "semi;colon,comma:at@dollar$",
  };
  PutOptions options;
  options.content_type = "text/plain; charset=utf-8";
  options.user_metadata = {{"owner", "teacher-7"}, {"exam", "42"}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    std::string content = "content of " + key;
    std::string etag = client_.PutObject(bucket_, key, content, options);
    EXPECT_FALSE(etag.empty());
    EXPECT_EQ(etag.find('"'), std::string::npos);
    EXPECT_EQ(client_.GetObject(bucket_, key), content);

    ObjectInfo info = client_.StatObject(bucket_, key);
    EXPECT_EQ(info.key, key);
    EXPECT_EQ(info.size, static_cast<int64_t>(content.size()));
    EXPECT_EQ(info.etag, etag);
    EXPECT_EQ(info.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(info.user_metadata, options.user_metadata);
    auto age = std::chrono::system_clock::now() - info.last_modified;
    EXPECT_LT(std::chrono::abs(age), std::chrono::hours(1));
  }

  ListOptions all;
  all.recursive = true;
  // S3 lists keys in the order of their UTF-8 bytes. std::string also compares bytes as unsigned
  // values, so the plain sort gives the same order, with the Chinese key after all the ASCII ones.
  std::vector<std::string> sorted(std::begin(keys), std::end(keys));
  std::sort(sorted.begin(), sorted.end());
  auto listed = client_.ListObjects(bucket_, all);
  EXPECT_THAT(Keys(listed), ElementsAreArray(sorted));
  // 11 is the length of "content of ", which precedes the key in each body: "plain.txt" has 9
  // bytes, so its object has 20.
  for (const auto& o : listed) EXPECT_EQ(o.size, static_cast<int64_t>(o.key.size() + 11));

  for (const auto& key : keys) client_.RemoveObject(bucket_, key);
  EXPECT_TRUE(client_.ListObjects(bucket_, all).empty());
  EXPECT_NO_THROW(client_.RemoveObject(bucket_, "never-existed"));

  // Default content type.
  client_.PutObject(bucket_, "bin", std::string("\0\1\2", 3));
  EXPECT_EQ(client_.StatObject(bucket_, "bin").content_type, "application/octet-stream");
  // The length is passed because the first byte is NUL; without it the string would be built
  // empty.
  EXPECT_EQ(client_.GetObject(bucket_, "bin"), std::string("\0\1\2", 3));
}

TEST_F(S3Test, ByteRanges) {
  const std::string content = "0123456789abcdefghij";
  client_.PutObject(bucket_, "r", content);
  struct Case {
    int64_t offset, length;
    std::string want;
  };
  // The content has 20 bytes, at offsets 0 to 19. {3, 4} covers offsets 3 to 6, "3456"; {15, 100}
  // reaches past the end and is cut to the 5 bytes that exist, "fghij".
  const Case cases[] = {
      {0, 5, "01234"}, {3, 4, "3456"}, {10, -1, "abcdefghij"}, {19, 1, "j"}, {15, 100, "fghij"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    GetOptions range{c.offset, c.length};
    EXPECT_EQ(client_.GetObject(bucket_, "r", range), c.want);
    std::string streamed;
    ObjectInfo info = client_.GetObjectTo(
        bucket_, "r",
        [&](std::string_view chunk) {
          // The sink may be called several times for one body, so it appends; returning true asks
          // for more.
          streamed.append(chunk);
          return true;
        },
        range);
    EXPECT_EQ(streamed, c.want);
    EXPECT_EQ(info.size, static_cast<int64_t>(content.size()));
  }
  // Offset 20 is one past the last byte, so the range holds nothing at all and the server refuses
  // it, unlike {15, 100}, which overlaps the content.
  Error beyond = CatchError([&] { client_.GetObject(bucket_, "r", GetOptions{20, 5}); });
  EXPECT_EQ(beyond.status(), 416);
  EXPECT_EQ(beyond.code(), "InvalidRange");
  // An HTTP byte range names its first and last byte, both included, so it cannot express zero
  // bytes. This is therefore an argument error and not a reply of the store.
  EXPECT_THROW(client_.GetObject(bucket_, "r", GetOptions{0, 0}), std::invalid_argument);
}

TEST_F(S3Test, FilesAndStreams) {
  // 3 MiB, enough for the body to arrive in more than one chunk, which is checked below. The fixed
  // seed gives the same bytes on every run.
  std::string content(3 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : content) c = static_cast<char>(rng());
  auto src = (dir_ / "src.bin").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before FPutObject reads it.
  std::ofstream(src, std::ios::binary) << content;

  PutOptions options;
  options.content_type = "video/mp4";
  std::string etag = client_.FPutObject(bucket_, "media/big.bin", src, options);

  auto dst = (dir_ / "dst.bin").string();
  ObjectInfo info = client_.FGetObject(bucket_, "media/big.bin", dst);
  EXPECT_EQ(info.etag, etag);
  EXPECT_EQ(info.content_type, "video/mp4");
  EXPECT_EQ(info.size, static_cast<int64_t>(content.size()));
  std::ifstream in(dst, std::ios::binary);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content);

  std::string streamed;
  int chunks = 0;
  client_.GetObjectTo(bucket_, "media/big.bin", [&](std::string_view chunk) {
    streamed.append(chunk);
    ++chunks;
    return true;
  });
  EXPECT_GT(chunks, 1);
  EXPECT_TRUE(streamed == content);

  // A missing object leaves no file behind.
  auto none = (dir_ / "none.bin").string();
  EXPECT_TRUE(IsNotFound(CatchError([&] { client_.FGetObject(bucket_, "nope", none); })));
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_THROW(client_.FPutObject(bucket_, "x", (dir_ / "no-such-file").string()),
               std::runtime_error);
}

TEST_F(S3Test, ListingLevelsAndPages) {
  for (const char* key : {"a/1", "a/2", "a/b/3", "a/b/4", "a/c/5", "b/6", "c", "d"}) {
    client_.PutObject(bucket_, key, key);
  }
  struct Case {
    std::string prefix;
    bool recursive;
    std::string start_after;
    std::vector<std::string> want;
  };
  // A prefix is matched as plain text, not as a directory, and folding stops at the first "/"
  // after it. So "a/b" on one level gives only "[a/b/]", while "a/" gives its own two objects and
  // then the deeper prefixes. `start_after` is exclusive: after "a/b/4" the first key is "a/c/5".
  const Case cases[] = {
      {"", true, "", {"a/1", "a/2", "a/b/3", "a/b/4", "a/c/5", "b/6", "c", "d"}},
      {"", false, "", {"[a/]", "[b/]", "c", "d"}},
      {"a/", false, "", {"a/1", "a/2", "[a/b/]", "[a/c/]"}},
      {"a/", true, "", {"a/1", "a/2", "a/b/3", "a/b/4", "a/c/5"}},
      {"a/b", true, "", {"a/b/3", "a/b/4"}},
      {"a/b", false, "", {"[a/b/]"}},
      {"", true, "a/b/4", {"a/c/5", "b/6", "c", "d"}},
      {"zz", true, "", {}},
  };
  for (const auto& c : cases) {
    for (bool v1 : {false, true}) {
      // The page size must not show in the result. With 1 or 2 keys a page the listing has to
      // continue across requests, and a prefix that stands for several keys, such as "a/" with its
      // five, must still appear just once.
      for (int max_keys : {0, 1, 2}) {
        SCOPED_TRACE("prefix=" + c.prefix + " recursive=" + std::to_string(c.recursive) +
                     " after=" + c.start_after + " v1=" + std::to_string(v1) +
                     " max_keys=" + std::to_string(max_keys));
        ListOptions o;
        o.prefix = c.prefix;
        o.recursive = c.recursive;
        o.start_after = c.start_after;
        o.use_v1 = v1;
        o.max_keys = max_keys;
        EXPECT_THAT(Keys(client_.ListObjects(bucket_, o)), ElementsAreArray(c.want));
      }
    }
  }

  // The callback can stop the listing early, also across pages.
  ListOptions paged;
  paged.recursive = true;
  paged.max_keys = 2;
  std::vector<std::string> seen;
  client_.ListObjects(bucket_, paged, [&](const ObjectInfo& o) {
    seen.push_back(o.key);
    // Returns true after the first and second key and false after the third. With pages of two,
    // the third key is the first of the second page, so the stop comes after a page change.
    return seen.size() < 3;
  });
  EXPECT_THAT(seen, ElementsAreArray({"a/1", "a/2", "a/b/3"}));
}

TEST_F(S3Test, MissingThingsAndUnknownKeys) {
  client_.PutObject(bucket_, "k", "v");
  // Only the name is made, never the bucket, so calls on it meet a missing bucket.
  std::string no_bucket = UniqueBucket();
  struct Case {
    const char* name;
    std::function<void()> op;
    std::string code;
    int status;
  };
  const Case cases[] = {
      {"get missing key", [&] { client_.GetObject(bucket_, "missing"); }, "NoSuchKey", 404},
      {"stat missing key", [&] { client_.StatObject(bucket_, "missing"); }, "NoSuchKey", 404},
      {"get in missing bucket", [&] { client_.GetObject(no_bucket, "k"); }, "NoSuchBucket", 404},
      {"put in missing bucket", [&] { client_.PutObject(no_bucket, "k", "v"); }, "NoSuchBucket",
       404},
      {"list missing bucket", [&] { client_.ListObjects(no_bucket); }, "NoSuchBucket", 404},
  };
  for (const auto& c : cases) {
    Error e = CatchError(c.op);
    EXPECT_EQ(e.code(), c.code) << c.name;
    EXPECT_EQ(e.status(), c.status) << c.name;
    EXPECT_TRUE(e.NotFound()) << c.name;
    EXPECT_FALSE(std::string(e.what()).empty()) << c.name;
  }
  Error get = CatchError([&] { client_.GetObject(bucket_, "missing"); });
  EXPECT_EQ(get.message(), "The specified key does not exist.");
  EXPECT_EQ(std::string(get.what()), get.message());
  // The check goes by the exception's type, not its text: a plain runtime_error that says
  // "NoSuchKey" does not count.
  EXPECT_FALSE(IsNotFound(std::runtime_error("NoSuchKey")));

  Config wrong_key = TestConfig();
  wrong_key.access_key = "NOBODY";
  // ListBuckets names no bucket, so the error can only concern the access key.
  EXPECT_EQ(CatchError([&] { Client(wrong_key).ListBuckets(); }).code(), "InvalidAccessKeyId");
}

TEST_F(S3Test, CopyObjectKeepsContentAndType) {
  PutOptions options;
  options.content_type = "image/png";
  client_.PutObject(bucket_, "experiments/7/info/a b.png", "png bytes", options);
  // The keys contain a space because S3 takes the copy's source from a request header, where the
  // key must be URL-encoded just as it is in a path.
  EXPECT_FALSE(
      client_
          .CopyObject(bucket_, "experiments/7/info/a b.png", bucket_, "experiments/12/info/a b.png")
          .empty());
  EXPECT_EQ(client_.GetObject(bucket_, "experiments/12/info/a b.png"), "png bytes");
  EXPECT_EQ(client_.StatObject(bucket_, "experiments/12/info/a b.png").content_type, "image/png");
  EXPECT_TRUE(CatchError([&] { client_.CopyObject(bucket_, "missing", bucket_, "x"); }).NotFound());
}

TEST_F(S3Test, PresignedUrlsWork) {
  client_.PutObject(bucket_, "docs/报告 1.pdf", "pdf bytes");
  std::string get_url = client_.PresignGet(bucket_, "docs/报告 1.pdf", std::chrono::seconds(600));
  // The key's UTF-8 bytes are percent-encoded one by one, a space becomes "%20" and not "+", and
  // slashes stay as they are. The endpoint is compared as configured, so this needs one without
  // its scheme's default port, which the client leaves out.
  EXPECT_THAT(get_url, StartsWith("http://" + TestConfig().endpoint + "/" + bucket_ +
                                  "/docs/%E6%8A%A5%E5%91%8A%201.pdf?"));
  EXPECT_THAT(get_url, HasSubstr("X-Amz-Expires=600"));
  EXPECT_THAT(get_url, HasSubstr("X-Amz-SignedHeaders=host"));

  // Sent through the bare HTTP client with no credentials or extra headers, so the URL alone must
  // authorise the request.
  httpclient::Request get;
  get.url = get_url;
  httpclient::Response got = httpclient::Do(get);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "pdf bytes");

  httpclient::Request put;
  put.method = "PUT";
  put.url = client_.PresignPut(bucket_, "uploads/a b.txt", std::chrono::hours(1));
  put.body = "uploaded through a presigned URL";
  EXPECT_EQ(httpclient::Do(put).status, 200);
  // The local test server answers a PUT before its file is fully on disk; give it a moment.
  std::string stored;
  // Polls up to 50 times, 20 ms apart, for about a second, and stops as soon as the content
  // matches. If it never does, the check after the loop reports the last content read.
  for (int i = 0; i < 50; ++i) {
    stored = client_.GetObject(bucket_, "uploads/a b.txt");
    if (stored == put.body) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stored, put.body);

  EXPECT_THROW(client_.PresignGet(bucket_, "k", std::chrono::seconds(0)), std::invalid_argument);
  // One hour over the limit: 169 hours against the 168 of seven days. The limit itself is still
  // accepted, as the last check shows.
  EXPECT_THROW(client_.PresignGet(bucket_, "k", std::chrono::hours(24 * 7 + 1)),
               std::invalid_argument);
  EXPECT_NO_THROW(client_.PresignGet(bucket_, "k", std::chrono::hours(24 * 7)));
}

TEST(S3ClientTest, PresignedUrlAddressing) {
  struct Case {
    std::string endpoint;
    bool use_ssl, path_style;
    std::string prefix;
  };
  // A port is dropped only when it is the default of the scheme in use: 80 for http, 443 for
  // https; 443 with plain http stays. The host is part of the signature, and HTTP clients commonly
  // leave a default port out of the Host header, so the two must agree. The last case moves the
  // bucket from the path into the host name.
  const Case cases[] = {
      {"minio:9000", false, true, "http://minio:9000/media/k/1.png?"},
      {"minio:9000", true, true, "https://minio:9000/media/k/1.png?"},
      {"minio:80", false, true, "http://minio/media/k/1.png?"},
      {"minio:443", true, true, "https://minio/media/k/1.png?"},
      {"minio:443", false, true, "http://minio:443/media/k/1.png?"},
      {"store.local:9000", false, false, "http://media.store.local:9000/k/1.png?"},
  };
  for (const auto& c : cases) {
    Config cfg = At(c.endpoint);
    cfg.use_ssl = c.use_ssl;
    cfg.path_style = c.path_style;
    EXPECT_THAT(Client(cfg).PresignGet("media", "k/1.png", std::chrono::seconds(60)),
                StartsWith(c.prefix));
  }
}

TEST(S3ClientTest, EndpointMustBeHostAndPort) {
  // An IPv6 address needs brackets, since without them its last group cannot be told from a port.
  // "my_minio" passes although strict host name rules exclude the underscore.
  for (const char* ok :
       {"minio:9000", "minio", "10.0.0.5:9000", "[::1]:9010", "s3.example.com", "my_minio:9000"}) {
    EXPECT_NO_THROW(Client(At(ok))) << ok;
  }
  // Ports 0 and 70000 are numeric but lie outside 1 to 65535.
  for (const char* bad : {"", "http://minio:9000", "minio:9000/path", "minio:9000?x", "minio:abc",
                          "minio:0", "minio:70000", "mi nio:9000", "-minio:9000", "a..b:1",
                          "[::1:9000", "::1:9000", "user@minio:9000"}) {
    EXPECT_THROW(Client(At(bad)), std::invalid_argument) << bad;
  }
}

TEST(S3ClientTest, DeadlinesEndCalls) {
  // A listener that never accepts: connections are made but no reply ever comes.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `addr` is zero, so the kernel picks a free one, which getsockname reads back below
  // for the client's endpoint.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Once the socket listens, the kernel completes connections by itself, without an accept.
  // Connecting therefore succeeds and the time goes into waiting for the reply.
  ASSERT_EQ(listen(fd, 16), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Client hanging(At("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));

  try {
    hanging.ListBuckets(After(std::chrono::milliseconds(200)));
    // Without this line a call that returned normally would let the test pass.
    ADD_FAILURE() << "no deadline error";
  } catch (const DeadlineExceeded& e) {
    EXPECT_STREQ(e.what(), "context deadline exceeded");
  }
  // A deadline already past fails at once, before any request.
  EXPECT_THROW(hanging.BucketExists("bucket", Clock::now() - std::chrono::seconds(1)),
               DeadlineExceeded);
  // Closed only after both calls, since a closed listener would refuse the connection instead of
  // leaving it without a reply.
  close(fd);

  // Within its deadline a call to the real server succeeds.
  EXPECT_NO_THROW(Client(TestConfig()).ListBuckets(After(std::chrono::seconds(10))));
}

TEST(S3ClientTest, PresignedPutSignsTheContentType) {
  Client c(At("minio:9000"));
  const std::string typed = c.PresignPut("media", "k/1.png", std::chrono::seconds(60), "image/png");
  // "%3B" is the encoded ";" between the header names. The "&" marks the end of the list, so the
  // check of the plain URL below also proves that no header follows "host".
  EXPECT_THAT(typed, HasSubstr("X-Amz-SignedHeaders=content-type%3Bhost&"));
  const std::string plain = c.PresignPut("media", "k/1.png", std::chrono::seconds(60));
  EXPECT_THAT(plain, HasSubstr("X-Amz-SignedHeaders=host&"));
  // The type is in the signature: another type gives another one.
  auto signature = [](const std::string& url) { return url.substr(url.find("X-Amz-Signature=")); };
  EXPECT_NE(signature(c.PresignPut("media", "k/1.png", std::chrono::seconds(60), "text/html")),
            signature(typed));
}

TEST(S3ClientTest, UnavailableIsTheStoreNotTheObject) {
  // A port nobody listens on: the connection is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The socket was bound only to obtain a free port and never listened. Closing it leaves the
  // number in `addr` with nothing behind it.
  close(fd);
  Client down(At("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
  try {
    down.StatObject("bucket", "k", After(std::chrono::seconds(5)));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_TRUE(IsUnavailable(e)) << e.what();
    EXPECT_FALSE(IsNotFound(e));
  }
  EXPECT_TRUE(IsUnavailable(DeadlineExceeded()));
  // Status 500 is where unavailability starts, so a 503 counts although the store did reply.
  EXPECT_TRUE(IsUnavailable(Error(503, "SlowDown", "Please reduce your request rate.")));
  // The store answered: a missing object or a refusal is the object's business.
  EXPECT_FALSE(IsUnavailable(Error(404, "NoSuchKey", "The specified key does not exist.")));
  EXPECT_FALSE(IsUnavailable(Error(403, "AccessDenied", "Access Denied.")));
  // An error raised before any request has status 0, which is below 500 and tells nothing about
  // the state of the store.
  EXPECT_FALSE(IsUnavailable(Error(0, "InvalidBucketName", "Bucket name cannot be empty")));
  EXPECT_FALSE(IsUnavailable(std::runtime_error("other")));
}

}  // namespace
}  // namespace orvella::s3
