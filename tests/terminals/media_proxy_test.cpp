// The terminal media proxy over HTTP: GET /api/v1/device/media/object streams objects of the
// object store (the test s3rver) to a terminal that may read them, whole or one byte range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

// This is also the route's default bucket: a request without "bucket" must find what PutObject
// stores here, so another name would break the whole-object test.
constexpr char kProxyBucket[] = "videos";
constexpr char kProxyPath[] = "/api/v1/device/media/object";

// The store client, the run name and the key counter are static and shared by the suite; the lab,
// its seat "01" and terminal term-1 on that seat are made anew for each test. A test seeds an
// experiment or session, usually stores an object directly through s3_, then reads it with
// Fetch(KeyQuery(key)), so only the reading goes through the server. Rows are cleared before each
// test but stored objects stay, so keys must not repeat.
class MediaProxy : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    s3::Config cfg = TestS3Config();
    s3_ = new s3::Client(cfg);
    // The terminals' bucket has a fixed name; suites running side by side may both create it.
    ASSERT_TRUE(EnsureBucket(*s3_, kProxyBucket));
    // The bucket is shared and its objects outlast a test, so keys carry a random run name. The
    // missing-object test needs it too, to name a key that no earlier run has stored.
    std::random_device rd;
    run_ = "proxy-" + std::to_string(rd()) + std::to_string(rd());
  }
  // Hides the base class's static function of the same name, so that one has to be called
  // explicitly.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  void SetUp() override {
    DeleteRows({"session_devices", "sessions", "experiments", "client_devices", "seats", "labs"});
    lab_ = SeedLab(Store(), "Lab");
    seat_ = SeedSeat(Store(), lab_, "01");
    RegisterTerminal(Store(), "term-1", seat_, "active", "tok-1");
  }

  // A running (or other) session of the room with the terminal in it, written straight: its
  // experiment may be missing or not enabled, which the lifecycle refuses.
  int64_t AddSession(const std::string& status, int64_t experiment, const std::string& device) {
    // NULLIF turns an experiment of 0 into NULL: AddSession("running", 0, "term-1") makes a
    // session without an experiment.
    int64_t id = Db().QueryRow(
                         "INSERT INTO sessions (lab_id, status, experiment_id)"
                         " VALUES ($1, $2, NULLIF($3, 0)) RETURNING id",
                         lab_, status, experiment)[0]
                     .as<int64_t>();
    // This row is what ties the terminal to the session. Whatever the device, it gets the seat
    // seeded by SetUp, hence the fixed '01'.
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no)"
        " VALUES ($1, $2, $3, '01')",
        id, device, seat_);
    return id;
  }
  // Stores an object under a key of this run and returns the key.
  static std::string PutObject(const std::string& prefix, const std::string& data,
                               const std::string& content_type = "video/mp4") {
    // The reply's type follows the key's extension.
    const std::string ext = content_type == "video/mp4"   ? ".mp4"
                            : content_type == "image/png" ? ".png"
                                                          : ".bin";
    // The counter keeps objects of one run apart: with prefix "experiments/5/" and run name R, the
    // first call gives "experiments/5/R/1.mp4" and the next one "experiments/5/R/2.mp4".
    std::string key = prefix + run_ + "/" + std::to_string(++object_seq_) + ext;
    s3::PutOptions options;
    options.content_type = content_type;
    s3_->PutObject(kProxyBucket, key, data, options);
    return key;
  }
  static std::string ExperimentKey(int64_t experiment) {
    return "experiments/" + std::to_string(experiment) + "/";
  }

  // Sends the request as term-1 unless told otherwise. An empty device or token leaves its header
  // out altogether instead of sending it empty, which is how the guard test produces missing
  // credentials.
  static HttpResult Fetch(const std::string& query, httpclient::Headers extra = {},
                          const std::string& device = "term-1",
                          const std::string& token = "tok-1") {
    httpclient::Headers h = std::move(extra);
    if (!device.empty()) h.emplace_back("X-Device-ID", device);
    if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
    return Srv().Do("GET", std::string(kProxyPath) + (query.empty() ? "" : "?" + query), "", h);
  }
  // Both values are escaped, so slashes, dots and the like in a key reach the server as written
  // and cannot split the query.
  static std::string KeyQuery(const std::string& key, const std::string& bucket = kProxyBucket) {
    return "bucket=" + httpclient::QueryEscape(bucket) + "&key=" + httpclient::QueryEscape(key);
  }

  // A repeatable pattern in which a misplaced piece shows up. The step of 7 alone would repeat
  // every 256 bytes; i / 251 shifts it, so byte 0 is 0 while byte 256 is (1792 + 1) & 0xff = 1.
  static std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
  }

  int64_t lab_ = 0, seat_ = 0;
  static inline s3::Client* s3_ = nullptr;
  static inline std::string run_;
  static inline int object_seq_ = 0;
};

TEST_F(MediaProxy, TerminalGuardInTheStrictForm) {
  RegisterTerminal(Store(), "term-off", seat_, "disabled", "tok-off");
  const int64_t exp = SeedExperiment(Store(), {.name = "E"});
  // Nothing is stored under this key. A terminal let through by mistake would get 404 from the
  // store, which none of the cases below accepts.
  const std::string q = KeyQuery(ExperimentKey(exp) + "x.png");
  const struct {
    std::string device, token;
    int status;
    const char* error;
  } cases[] = {
      {"", "", 401, "missing device credentials"},
      {"term-1", "", 401, "missing device credentials"},
      {"", "tok-1", 401, "missing device credentials"},
      {"term-1", "wrong", 401, "invalid_token"},
      {"nobody", "tok-1", 401, "not_registered"},
      {"term-off", "tok-off", 403, "device_disabled"},
  };
  for (const auto& c : cases) {
    HttpResult r = Fetch(q, {}, c.device, c.token);
    EXPECT_EQ(r.status, c.status) << c.device << "/" << c.token << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.device << "/" << c.token;
  }
}

TEST_F(MediaProxy, StreamsAWholeObjectOfAnEnabledExperiment) {
  const int64_t exp = SeedExperiment(Store(), {.name = "E"});
  // Larger than any one piece the store sends, so the copy runs piece by piece.
  const std::string data = Bytes(3 * 1024 * 1024 + 17);
  // The size is 3145745 bytes; the odd 17 leaves a short last piece, so a copy that drops the tail
  // fails the comparison below.
  const std::string key = PutObject(ExperimentKey(exp), data, "video/mp4");

  HttpResult r = Fetch(KeyQuery(key));
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "video/mp4");
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(data.size()));
  EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");
  EXPECT_FALSE(r.headers.Has("Content-Range"));
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of binary
  // data.
  EXPECT_TRUE(r.body == data) << "body differs (" << r.body.size() << " bytes)";

  // Without "bucket" the object is read from "videos"; the query values are trimmed.
  HttpResult plain = Fetch("key=" + httpclient::QueryEscape("  " + key + " "));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body.size(), data.size());
  // Objects of enabled experiments are open to any accepted terminal, without a session.
  RegisterTerminal(Store(), "term-2", seat_, "active", "tok-2");
  // term-2 sits on the same seat but is in no session, as no session exists in this test.
  EXPECT_EQ(Fetch(KeyQuery(key), {}, "term-2", "tok-2").status, 200);
}

TEST_F(MediaProxy, AnswersOneByteRangeWith206) {
  const int64_t exp = SeedExperiment(Store(), {.name = "E"});
  const std::string data = Bytes(1000);
  const std::string key = PutObject(ExperimentKey(exp), data);
  const struct {
    const char* range;
    int status;
    const char* content_range;  // "" for none
    size_t start, length;
  } cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=0-1, 5-9", 200, "", 0, 1000},  // several ranges: the whole object
  };
  for (const auto& c : cases) {
    HttpResult r = Fetch(KeyQuery(key), {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status) << c.range << ": " << r.body;
    // The "" expected for the whole object relies on Get giving an empty value for a header that
    // was not sent.
    EXPECT_EQ(r.headers.Get("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes") << c.range;
    EXPECT_TRUE(r.body == data.substr(c.start, c.length)) << c.range;
  }
}

TEST_F(MediaProxy, TypeFollowsTheKeyNeverTheStoredType) {
  const int64_t exp = SeedExperiment(Store(), {.name = "E"});
  const std::string page = "<html><script>alert(1)</script></html>";
  const struct {
    const char* name;
    const char* stored;
    const char* served;
    const char* disposition;
  } cases[] = {
      {"info.png", "text/html", "image/png", ""},
      {"demo.MOV", "text/html", "video/quicktime", ""},
      {"page.html", "text/html", "application/octet-stream", "attachment"},
      {"noext", "video/mp4", "application/octet-stream", "attachment"},
  };
  for (const auto& c : cases) {
    // The key is built by hand because PutObject would choose the extension from the stored type,
    // and here the two must disagree.
    const std::string key = ExperimentKey(exp) + run_ + "/" + c.name;
    s3::PutOptions options;
    options.content_type = c.stored;
    s3_->PutObject(kProxyBucket, key, page, options);
    HttpResult r = Fetch(KeyQuery(key));
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    EXPECT_EQ(r.headers.Get("Content-Type"), c.served) << c.name;
    EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(r.headers.Get("Content-Disposition"), c.disposition) << c.name;
    EXPECT_EQ(r.body, page) << c.name;
  }
}

TEST_F(MediaProxy, RefusesRangesItCannotAnswer) {
  const int64_t exp = SeedExperiment(Store(), {.name = "E"});
  const std::string key = PutObject(ExperimentKey(exp), Bytes(100));

  // A range past the end: 416 without a body, as the staff route answers it.
  HttpResult past = Fetch(KeyQuery(key), {{"Range", "bytes=100-"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.body, "");
  EXPECT_EQ(past.headers.Get("Content-Range"), "bytes */100");

  // These do not parse: end before start, a letter for a number, another unit, no range at all, a
  // signed number. Unlike the range past the end, they are answered with an error body.
  for (const char* bad : {"bytes=9-3", "bytes=a-", "lines=0-1", "bytes=", "bytes=+1-2"}) {
    HttpResult r = Fetch(KeyQuery(key), {{"Range", bad}});
    EXPECT_EQ(r.status, 416) << bad;
    EXPECT_EQ(Err(r), "invalid range") << bad;
  }
  // An empty object is simply sent, whatever range is asked for.
  const std::string empty = PutObject(ExperimentKey(exp), "");
  HttpResult r = Fetch(KeyQuery(empty), {{"Range", "bytes=0-10"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Length"), "0");
  EXPECT_EQ(r.body, "");
}

// None of these objects is stored, yet the answer is 403 and not 404: access is decided before the
// object is looked up. No session is added either, so keys outside "experiments/" that pass the
// key and bucket checks end at "no active session".
TEST_F(MediaProxy, AccessRuleRefusals) {
  const int64_t enabled = SeedExperiment(Store(), {.name = "E"});
  const int64_t disabled = SeedExperiment(Store(), {.name = "E", .status = "disabled"});
  const int64_t draft = SeedExperiment(Store(), {.name = "E", .status = "draft"});
  const std::string e = std::to_string(enabled);
  const struct {
    std::string bucket, key;
    const char* error;
  } cases[] = {
      {kProxyBucket, "", "invalid object key"},
      {kProxyBucket, "experiments/" + e + "/../secret", "invalid object key"},
      {kProxyBucket, "lessons/1/a..b", "invalid object key"},
      {"uploads", "experiments/" + e + "/a.png", "bucket not allowed"},
      {"videos-other", "lessons/1/a.png", "bucket not allowed"},
      {kProxyBucket, "experiments/" + e, "invalid experiment object key"},
      {kProxyBucket, "experiments//a.png", "invalid experiment object key"},
      {kProxyBucket, "experiments/abc/a.png", "invalid experiment id in object key"},
      {kProxyBucket, "experiments/0/a.png", "invalid experiment id in object key"},
      {kProxyBucket, "experiments/-3/a.png", "invalid experiment id in object key"},
      {kProxyBucket, "experiments/99999999/a.png", "experiment not found"},
      {kProxyBucket, "experiments/" + std::to_string(disabled) + "/a.png",
       "experiment not enabled"},
      {kProxyBucket, "experiments/" + std::to_string(draft) + "/a.png", "experiment not enabled"},
      {kProxyBucket, "lessons/1/a.png", "no active session"},
      {kProxyBucket, "uploads/a.png", "no active session"},
  };
  for (const auto& c : cases) {
    HttpResult r = Fetch(KeyQuery(c.key, c.bucket));
    EXPECT_EQ(r.status, 403) << c.bucket << " " << c.key << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.bucket << " " << c.key;
  }
}

// The steps build on one session row, changed in place, so their order matters: first without an
// experiment, then with a disabled one, then ended.
TEST_F(MediaProxy, LessonObjectsFollowTheTerminalsRunningSession) {
  const int64_t disabled = SeedExperiment(Store(), {.name = "E", .status = "disabled"});
  const int64_t session = AddSession("running", 0, "term-1");
  const std::string mine = PutObject("lessons/" + std::to_string(session) + "/", "voice clip");

  HttpResult ok = Fetch(KeyQuery(mine));
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, "voice clip");
  // Another session's folder, or a key of no known prefix.
  const std::string other = "lessons/" + std::to_string(session + 1000) + "/a.png";
  EXPECT_EQ(Err(Fetch(KeyQuery(other))), "session has no experiment");
  EXPECT_EQ(Err(Fetch(KeyQuery("misc/a.png"))), "session has no experiment");
  // A missing object inside the session's folder.
  HttpResult missing = Fetch(KeyQuery("lessons/" + std::to_string(session) + "/none.bin"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "object stat failed");

  // A session with an experiment: other keys are not its objects; a disabled experiment's
  // objects stay closed even to the terminals of its session.
  Db().Exec("UPDATE sessions SET experiment_id = $1 WHERE id = $2", disabled, session);
  HttpResult r = Fetch(KeyQuery(other));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "object not allowed for current session");
  EXPECT_EQ(Err(Fetch(KeyQuery(ExperimentKey(disabled) + "a.png"))), "experiment not enabled");

  // The session stops running: its objects close at once.
  Db().Exec("UPDATE sessions SET status = 'ended' WHERE id = $1", session);
  // The object is still stored and the key is the one that worked above; only the status in the
  // session row has changed.
  HttpResult after = Fetch(KeyQuery(mine));
  EXPECT_EQ(after.status, 403);
  EXPECT_EQ(Err(after), "no active session");
}

TEST_F(MediaProxy, MissingObjectOfAnEnabledExperiment) {
  const int64_t exp = SeedExperiment(Store(), {.name = "E"});
  // The enabled experiment lets the request through, so the 404 can only come from the lookup of
  // the object.
  HttpResult r = Fetch(KeyQuery(ExperimentKey(exp) + run_ + "/missing.mp4"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "object stat failed");
}

}  // namespace
}  // namespace orvella::testing
