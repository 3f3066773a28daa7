// GET /api/v1/media/object over HTTP: staff read stored objects of the object store (the test
// s3rver), whole or as one byte range.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "internal/runtime/auth/auth.h"
#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

// Runs a live server against the object store: each test writes objects directly through the S3
// client, then reads them back over HTTP and compares status, headers and body. The suite set-up
// creates the client, a folder name for the run and a teacher's headers, which the tests share
// through static members. Keys come from that folder and a counter, so tests don't overwrite each
// other's objects. The later tests cover what the route turns down: odd ranges, keys and buckets,
// and callers who are not staff.
constexpr char kPath[] = "/api/v1/media/object";
constexpr char kBucket[] = "videos";

class MediaObject : public ServerSuite {
 protected:
  // The ASSERT returns from this function when the bucket can't be ensured, so run_ and teacher_
  // would then stay empty.
  static void SetUpTestSuite() {
    StartServer();
    s3::Config cfg = TestS3Config();
    s3_ = new s3::Client(cfg);
    // The bucket has a fixed name; suites running side by side may both create it.
    ASSERT_TRUE(EnsureBucket(*s3_, kBucket));
    std::random_device rd;
    // Two random draws keep this run's keys apart from objects that earlier or parallel runs left
    // in the same fixed bucket.
    run_ = "mo-" + std::to_string(rd()) + std::to_string(rd());
    teacher_ = SeedStaff("media_object_teacher", "teacher");
  }
  // The client belongs to the suite and is freed here; the base teardown must be called by hand
  // because this static function hides it.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }

  // Stores an object under `prefix` and a folder of this run; returns its key.
  static std::string PutObject(const std::string& prefix, const std::string& data,
                               const std::string& content_type = "video/mp4") {
    // The reply's type follows the key's extension.
    const std::string ext = content_type == "video/mp4"   ? ".mp4"
                            : content_type == "image/png" ? ".png"
                                                          : ".bin";
    // The counter is raised before use, so the first mp4 under "sessions/" gets the key
    // "sessions/<run_>/1.mp4". A content type other than the two named above, including an empty
    // one, ends in ".bin".
    std::string key = prefix + run_ + "/" + std::to_string(++seq_) + ext;
    s3::PutOptions options;
    options.content_type = content_type;
    s3_->PutObject(kBucket, key, data, options);
    return key;
  }
  // Both values are escaped, so slashes, spaces and ".." in a key reach the server as part of one
  // query value.
  static std::string Query(const std::string& bucket, const std::string& key) {
    return "bucket=" + httpclient::QueryEscape(bucket) + "&key=" + httpclient::QueryEscape(key);
  }
  // An empty `range` sends no Range header at all. The default for `as` is evaluated at each call,
  // so it sees the teacher_ that the set-up filled in.
  static HttpResult Fetch(const std::string& query, const std::string& range = "",
                          const httpclient::Headers& as = teacher_) {
    // A copy, because adding Range to teacher_ itself would carry it into later requests.
    httpclient::Headers h = as;
    if (!range.empty()) h.emplace_back("Range", range);
    return Srv().Do("GET", std::string(kPath) + "?" + query, "", h);
  }
  static std::string Bytes(size_t n) {
    std::string s(n, '\0');
    // The i / 251 term breaks the 256-byte cycle that i * 7 alone would have: byte 0 is 0 but byte
    // 256 is (1792 + 1) & 0xff = 1. A reply with pieces swapped or shifted by 256 bytes therefore
    // differs from the original.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
  }

  // Static because googletest builds a new fixture object for each test, while these values have
  // to last for the whole suite.
  static inline s3::Client* s3_ = nullptr;
  static inline std::string run_;
  static inline int seq_ = 0;
  static inline httpclient::Headers teacher_;
};

TEST_F(MediaObject, SendsTheWholeObjectPieceByPiece) {
  // Larger than one piece of the store's reply.
  const std::string data = Bytes(3 * 1024 * 1024 + 5);
  const std::string key = PutObject("recordings/sessions/", data);
  HttpResult r = Fetch(Query(kBucket, key));
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "video/mp4");
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(data.size()));
  EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(r.headers.Get("Cache-Control"), "private, max-age=60");
  EXPECT_FALSE(r.headers.Has("Content-Range"));
  // Compared inside EXPECT_TRUE so that a mismatch reports a size and doesn't print two bodies of
  // 3145733 bytes.
  EXPECT_TRUE(r.body == data) << "body differs (" << r.body.size() << " bytes)";
  // The query values are trimmed; the administrator reads too.
  HttpResult admin =
      Srv().Do("GET", std::string(kPath) + "?" + Query(" videos ", " " + key + " "), "", admin_);
  EXPECT_EQ(admin.status, 200);
  EXPECT_EQ(admin.body.size(), data.size());
}

TEST_F(MediaObject, AnswersOneByteRange) {
  const std::string data = Bytes(100);
  // The empty content type gives the key a ".bin" ending, which is why the replies below are
  // expected as application/octet-stream.
  const std::string key = PutObject("sessions/", data, "");
  // The same reader as the terminal proxy: one range is honoured, several give the whole
  // object, a range that overlaps nothing of it answers 416 without a body, and a header that
  // is not a byte range is refused.
  const struct {
    // Offsets are inclusive and the object has 100 bytes: "bytes=-10" starts at 100 - 10 = 90 and
    // ends at 99, while "bytes=-500" and "bytes=0-1000" are cut to the object's bounds.
    const char* range;
    int status;
    const char* content_range;  // "" for none
    const char* error;          // of a 416; "" for one without a body
    // The slice of `data` expected as the body; unused in the 416 rows, whose loop pass ends
    // before the body comparison.
    size_t first, length;
  } cases[] = {
      {"bytes=0-49", 206, "bytes 0-49/100", "", 0, 50},
      {"bytes=50-", 206, "bytes 50-99/100", "", 50, 50},
      {"bytes=-10", 206, "bytes 90-99/100", "", 90, 10},
      {"bytes=-500", 206, "bytes 0-99/100", "", 0, 100},
      {"bytes=0-1000", 206, "bytes 0-99/100", "", 0, 100},
      {"  bytes=7-7  ", 206, "bytes 7-7/100", "", 7, 1},
      {"bytes= 0-1", 206, "bytes 0-1/100", "", 0, 2},
      {"Bytes=0-1", 206, "bytes 0-1/100", "", 0, 2},
      {"bytes=0-1,5-9", 200, "", "", 0, 100},
      {"bytes=0-1, 50-", 200, "", "", 0, 100},
      {"bytes=100-", 416, "bytes */100", "", 0, 0},
      {"bytes=-0", 416, "bytes */100", "", 0, 0},
      {"bytes=+5-", 416, "", "invalid range", 0, 0},
      {"bytes=+1-2", 416, "", "invalid range", 0, 0},
      {"bytes=5-3", 416, "", "invalid range", 0, 0},
      {"bytes=-", 416, "", "invalid range", 0, 0},
      {"items=0-1", 416, "", "invalid range", 0, 0},
      {"bytes=0-x", 416, "", "invalid range", 0, 0},
      {"bytes=0-1,x", 416, "", "invalid range", 0, 0},
      {"bytes=99999999999999999999-", 416, "", "invalid range", 0, 0},
  };
  for (const auto& c : cases) {
    HttpResult r = Fetch(Query(kBucket, key), c.range);
    EXPECT_EQ(r.status, c.status) << c.range << ": " << r.body;
    EXPECT_EQ(r.headers.Get("Content-Range"), c.content_range) << c.range;
    // These three headers are expected on every row, refusals included, so they are checked before
    // the statuses part ways.
    EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes") << c.range;
    EXPECT_EQ(r.headers.Get("Cache-Control"), "private, max-age=60") << c.range;
    EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff") << c.range;
    if (c.status == 416) {
      // Two kinds of 416: a well-formed range outside the object names the size in Content-Range
      // and has no body, while a malformed one carries an error message and no Content-Range.
      if (*c.error == '\0') {
        EXPECT_EQ(r.body, "") << c.range;
        EXPECT_EQ(r.headers.Get("Content-Length"), "0") << c.range;
        EXPECT_EQ(r.headers.Get("Content-Type"), "application/octet-stream") << c.range;
      } else {
        EXPECT_EQ(Err(r), c.error) << c.range;
      }
      continue;
    }
    EXPECT_EQ(r.headers.Get("Content-Type"), "application/octet-stream") << c.range;
    EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_TRUE(r.body == data.substr(c.first, c.length)) << c.range;
  }
  // The same object without a Range header, as the plain case next to the table.
  HttpResult whole = Fetch(Query(kBucket, key));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers.Get("Content-Length"), "100");
  EXPECT_TRUE(whole.body == data);
}

TEST_F(MediaObject, TypeFollowsTheKeyNeverTheStoredType) {
  // An upload declared as a picture but stored as a page stays a picture on this origin; a key
  // outside the allow-list is an attachment of no particular type.
  const std::string page = "<html><script>alert(document.cookie)</script></html>";
  const struct {
    const char* ext;
    // The type given to the store, chosen to disagree with what the key's ending should yield;
    // `served` and `disposition` are what the reply must say instead.
    const char* stored;
    const char* served;
    const char* disposition;
  } cases[] = {
      {".png", "text/html", "image/png", ""},
      {".JPG", "text/html", "image/jpeg", ""},
      {".mp4", "text/html; charset=utf-8", "video/mp4", ""},
      {".pdf", "text/html", "application/pdf", ""},
      {".html", "text/html", "application/octet-stream", "attachment"},
      {".svg", "image/svg+xml", "application/octet-stream", "attachment"},
      {"", "image/png", "application/octet-stream", "attachment"},
  };
  for (const auto& c : cases) {
    // The key is built by hand because PutObject derives the ending from the content type, and
    // here the two must differ. ".JPG" also shows that the ending's case doesn't matter.
    const std::string key = "sessions/" + run_ + "/typed-" + std::to_string(++seq_) + c.ext;
    s3::PutOptions options;
    options.content_type = c.stored;
    s3_->PutObject(kBucket, key, page, options);
    HttpResult r = Fetch(Query(kBucket, key));
    ASSERT_EQ(r.status, 200) << c.ext << ": " << r.body;
    EXPECT_EQ(r.headers.Get("Content-Type"), c.served) << c.ext;
    EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff") << c.ext;
    EXPECT_EQ(r.headers.Get("Content-Disposition"), c.disposition) << c.ext;
    EXPECT_EQ(r.body, page) << c.ext;
  }
}

// A zero-length object has no byte that a range could select, so "bytes=0-10" is expected to give
// a plain 200 with no Content-Range, neither 206 nor 416.
TEST_F(MediaObject, EmptyObjectIsSentWholeWhateverTheRange) {
  const std::string key = PutObject("experiments/7/", "", "image/png");
  HttpResult r = Fetch(Query(kBucket, key), "bytes=0-10");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Length"), "0");
  EXPECT_EQ(r.headers.Get("Content-Type"), "image/png");
  EXPECT_FALSE(r.headers.Has("Content-Range"));
  EXPECT_TRUE(r.body.empty());
}

TEST_F(MediaObject, RefusesBadRequestsBeforeTheStore) {
  // A real object, so the rows that pair it with a missing or wrongly cased bucket can't owe their
  // refusal to an absent key.
  const std::string known = PutObject("sessions/", "abc");
  const struct {
    // Owns its text, since most rows build the query at run time and a pointer into such a
    // temporary would dangle.
    std::string query;
    int status;
    const char* error;
  } cases[] = {
      {"key=" + httpclient::QueryEscape(known), 400, "bucket and key required"},
      {"bucket=videos&key=%20", 400, "bucket and key required"},
      {Query("other", known), 403, "bucket not allowed"},
      {Query("VIDEOS", known), 403, "bucket not allowed"},
      {Query(kBucket, "sessions/a/../b"), 400, "invalid object key"},
      {Query(kBucket, "/sessions/a"), 400, "invalid object key"},
      {Query(kBucket, "a/../b"), 400, "invalid object key"},
      // Keys outside the folders this server writes, and the buckets it writes nothing into.
      {Query(kBucket, "secrets/x.bin"), 403, "object not allowed"},
      {Query(kBucket, "sessions/"), 403, "object not allowed"},
      {Query(kBucket, "sessionsx/1"), 403, "object not allowed"},
      {Query("uploads", known), 403, "object not allowed"},
      {Query("sync", known), 403, "object not allowed"},
      {Query(kBucket, "sessions/" + run_ + "/missing.bin"), 404, "object not found"},
  };
  for (const auto& c : cases) {
    HttpResult r = Fetch(c.query);
    EXPECT_EQ(r.status, c.status) << c.query << ": " << r.body;
    // The message is compared as well as the status, because several rows share 400 or 403 for
    // different reasons. Only the last row passes every check on the names and gets its 404 from
    // the lookup.
    EXPECT_EQ(Err(r), c.error) << c.query;
  }
}

TEST_F(MediaObject, NeedsAStaffToken) {
  const std::string key = PutObject("sessions/", "abc");
  // Signed with the server's own secret and valid for an hour, so the expected 401 comes from the
  // token being a student's, not from a bad signature or expiry.
  const httpclient::Headers student = TestServer::Bearer(
      auth::IssueStudentToken(7, "小明", Srv().JwtSecret(), std::chrono::hours(1)).token);
  const struct {
    const char* name;
    httpclient::Headers as;
  } cases[] = {
      {"none", {}},
      {"garbage", TestServer::Bearer("not.a.token")},
      {"student", student},
  };
  for (const auto& c : cases) {
    // The empty range is passed to reach the third parameter; for "none" the empty header list
    // replaces the teacher's default, so no token is sent.
    HttpResult r = Fetch(Query(kBucket, key), "", c.as);
    EXPECT_EQ(r.status, 401) << c.name << ": " << r.body;
    EXPECT_NE(r.body, "abc") << c.name;
  }
}

}  // namespace
}  // namespace orvella::testing
