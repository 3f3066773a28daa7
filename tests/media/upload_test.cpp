// Terminal uploads over HTTP: an upload slot, the PUT to its presigned URL on the object store,
// the completion with its verification (size, MD5, image and video facts), the server-wide limit
// with upload-priority seats, and the submission finish, with the refusals' exact texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "internal/repository/labs/video_source.h"
#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/relay.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// A 3 x 2 PNG header (enough for the size; the object store does not care).
std::string PngBytes() {
  // The dimensions written here, 3 by 2, are the ones InitPutCompleteFinish expects back as
  // media_width and media_height, so a change here must be made there too. No pixel data follows,
  // which shows that the server takes the size of an image from its header alone.
  const unsigned char b[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                             13,   'I', 'H', 'D', 'R',  0,    0,    0,    3, 0, 0,
                             0,    2,   8,   2,   0,    0,    0,    0,    0, 0, 0};
  // The length is passed explicitly because the array holds zero bytes; a string built from the
  // pointer alone would end at the first of them.
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

// The smallest body that gets a slot without a file name, for the tests where only the token or
// the number of open slots matters.
const json kPhoto = {{"file_role", "photo"}, {"content_type", "image/jpeg"}};

// One server, one store client and one temporary folder serve the whole suite, while the tables
// are emptied and a room is seeded before each test. The helpers return the raw HTTP result
// instead of checking it, so the same call serves both the successes and the refusals.
class UploadApi : public ServerSuite {
 protected:
  // TMPDIR is changed only around StartServer and then put back, because the environment belongs
  // to the whole process: temp_directory_path() reads TMPDIR too, and the clips that the video
  // tests write must not land in the folder whose size is being watched.
  static void SetUpTestSuite() {
    // The server's temporary files go to a folder of this suite, where a test can watch them.
    tmp_dir_ = std::filesystem::temp_directory_path().string() + "/upload-it-tmp-" +
               std::to_string(getpid());
    std::filesystem::create_directories(tmp_dir_);
    const char* before = std::getenv("TMPDIR");
    // The value is copied before setenv, which may invalidate the string getenv returned.
    // Afterwards the old pointer is only compared with null, to tell a variable that was unset
    // from one that was empty.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("TMPDIR", tmp_dir_.c_str(), 1);
    // The 3 set here comes back as max_concurrent in the upload policy, in the slot answers as
    // well as in the heartbeat. The server-wide limit is left alone and shows as 8.
    StartServer({.extra_yaml = "upload:\n  max_concurrent: 3\n"});
    if (before != nullptr) {
      ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    s3::Config cfg = TestS3Config();
    s3_ = new s3::Client(cfg);
    // Terminal uploads go to the fixed bucket "videos"; suites side by side may both create it.
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
  static void TearDownTestSuite() {
    // The folder goes last, once the base class has done its own teardown, and the error_code form
    // keeps a failed removal from throwing out of the teardown. Deleting a null client is
    // harmless, so this also works when the setup stopped early.
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
    std::error_code ec;
    std::filesystem::remove_all(tmp_dir_, ec);
  }
  // Bytes in the server's temporary folder.
  static int64_t TempBytes() {
    // Subfolders are included. If the folder cannot be opened, the walk is empty and the result is
    // 0.
    int64_t sum = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_dir_, ec)) {
      if (e.is_regular_file(ec)) sum += static_cast<int64_t>(e.file_size(ec));
    }
    return sum;
  }
  void SetUp() override {
    // Many checks read a table without a WHERE clause, such as the count of submission_files or
    // the first row of submissions, and several updates touch all rows. They hold only because
    // each test starts with these tables empty. Redis is not cleared here, so tests that write
    // presence keys remove them themselves.
    DeleteRows({"session_events", "upload_tasks", "submission_files", "submissions",
                "session_upload_priority_seats", "session_devices", "exam_candidates", "exam_slots",
                "exam_groups", "exam_tasks", "session_recordings", "sessions", "client_devices",
                "seat_video_sources", "seats", "labs", "experiments", "student_identities"});
    lab_ = SeedLab(Store(), "化学室");
  }

  static std::string Dev(const std::string& name) { return TerminalID("upl", name); }
  // A registered terminal at a new seat of the room, with a row in the session. Sessions and
  // their rows are written straight: the terminals join a running session one by one, as no
  // start lets them.
  std::string Terminal(const std::string& name, const std::string& seat_no, int64_t session) {
    // The seat must exist before the terminal is registered at it, and both before the session row
    // that names them. The seat's ID is kept in seat_of_ for tests that attach cameras or
    // recordings to the seat.
    const std::string id = Dev(name);
    const int64_t seat = SeedSeat(Store(), lab_, seat_no);
    RegisterTerminal(Store(), id, seat);
    seat_of_[id] = seat;
    // Session 0 leaves the terminal registered but in no session, which is the state behind the
    // "no active session" refusals.
    if (session > 0) {
      Db().Exec(
          "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
          " VALUES ($1, $2, $3, $4, 'running')",
          session, id, seat, seat_no);
    }
    return id;
  }
  int64_t Session(const std::string& type = "lesson", const std::string& status = "running") {
    // The session is in the fixture's room, the same one where Terminal() places its seats, so the
    // two helpers fit together without passing the room around.
    return Db()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status, title, started_at)"
            " VALUES ($1, $2, $3, 'x', now()) RETURNING id",
            lab_, type, status)[0]
        .as<int64_t>();
  }

  static HttpResult Init(const std::string& dev, const json& body) {
    return Post("/api/v1/device/upload/init", body, TerminalHeaders(dev));
  }
  static HttpResult Complete(const std::string& dev, const json& body) {
    return Post("/api/v1/device/upload/complete", body, TerminalHeaders(dev));
  }
  static HttpResult Finish(const std::string& dev) {
    return Post("/api/v1/device/submissions/finish", json::object(), TerminalHeaders(dev));
  }
  // PUTs the bytes to the slot's presigned URL with the Content-Type the slot was signed for and
  // waits until the store shows the object.
  static void PutObject(const json& slot, const std::string& bytes) {
    // The type comes from the slot and not from what the test declared, because the server may
    // have replaced it: a clip.mp4 declared as application/octet-stream is signed as video/mp4,
    // and a PUT with the declared type would not match the signature.
    httpclient::Request put;
    put.method = "PUT";
    put.url = slot["upload_url"];
    put.body = bytes;
    put.headers = {{"Content-Type", slot["content_type"].get<std::string>()}};
    httpclient::Response r = httpclient::Do(put);
    ASSERT_EQ(r.status, 200) << r.body;
    // Up to 100 looks with 20 ms between them give the store about two seconds. The size is
    // compared as well as the presence, so the wait ends only when the object shown is as long as
    // the bytes just sent.
    for (int i = 0; i < 100; ++i) {
      try {
        if (s3_->StatObject("videos", slot["object_key"]).size ==
            static_cast<int64_t>(bytes.size()))
          return;
      } catch (const s3::Error&) {
        // not visible yet: look again
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Expects the task to exist, since the first row is read without a check; the ID is the
  // upload_id of a slot.
  static std::string TaskStatus(const std::string& id) {
    return Db().QueryRow("SELECT status FROM upload_tasks WHERE id = $1", id)[0].as<std::string>();
  }

  static inline s3::Client* s3_ = nullptr;
  static inline std::string tmp_dir_;
  int64_t lab_ = 0;
  std::map<std::string, int64_t> seat_of_;
};

TEST_F(UploadApi, TerminalCheck) {
  const int64_t s = Session();
  const std::string dev = Terminal("guard", "01", s);
  Db().Exec("INSERT INTO client_devices (device_id, device_sn, status) VALUES ($1, $2, 'disabled')",
            Dev("off"), "SN-off-" + Dev("off"));
  // The table also fixes which answer wins. A missing header is reported before anything else. The
  // unknown and the disabled terminal both send the meaningless token "x" and still get
  // not_registered and device_disabled, so those come ahead of invalid_token. A lower-case
  // "bearer" is not taken as the scheme and makes the token wrong.
  const struct {
    httpclient::Headers headers;
    int status;
    const char* error;
  } cases[] = {
      {{}, 401, "missing device credentials"},
      {{{"Authorization", "Bearer tok-" + dev}}, 401, "missing device credentials"},
      {{{"X-Device-ID", dev}}, 401, "missing device credentials"},
      {{{"X-Device-ID", dev}, {"Authorization", "bearer tok-" + dev}}, 401, "invalid_token"},
      {{{"X-Device-ID", dev}, {"Authorization", "Bearer"}}, 401, "invalid_token"},
      {{{"X-Device-ID", Dev("nobody")}, {"Authorization", "Bearer x"}}, 401, "not_registered"},
      {{{"X-Device-ID", Dev("off")}, {"Authorization", "Bearer x"}}, 403, "device_disabled"},
  };
  for (const char* path : {"/api/v1/device/upload/init", "/api/v1/device/upload/complete",
                           "/api/v1/device/submissions/finish"}) {
    // All three endpoints must give the same refusals. The body names a terminal that is
    // registered and in a running session, so a handler that trusted it would answer differently.
    for (const auto& c : cases) {
      // The device ID in the body does not count.
      HttpResult r = Post(path, {{"device_id", dev}, {"file_role", "photo"}}, c.headers);
      EXPECT_EQ(r.status, c.status) << path << " " << r.body;
      // The whole body is compared, so an extra field or a reworded error fails the test.
      EXPECT_EQ(r.body, json({{"error", c.error}}).dump()) << path;
    }
  }
  // The bare token is the terminal's token.
  HttpResult r = Post("/api/v1/device/upload/init", kPhoto,
                      {{"X-Device-ID", dev}, {"Authorization", "tok-" + dev}});
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(UploadApi, SessionAndBodyRefusals) {
  // Registered but placed in no session, so it passes the terminal check and is stopped at the
  // next one, with 409 and not 401.
  const std::string idle = Terminal("idle", "01", 0);
  EXPECT_EQ(Init(idle, {{"file_role", "photo"}}).body, R"({"error":"no active session"})");
  EXPECT_EQ(Init(idle, {{"file_role", "photo"}}).status, 409);
  EXPECT_EQ(Finish(idle).status, 409);
  EXPECT_EQ(Err(Finish(idle)), "no active session");

  const int64_t s = Session();
  const std::string dev = Terminal("body", "02", s);
  HttpResult r = Init(dev, {{"content_type", "image/png"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r),
            "Key: 'file_role' Error:Field validation for 'file_role' failed on the 'required' tag");
  // Camera videos and photos only: anything else gets no slot and no task.
  for (const json& body :
       {json{{"file_role", "photo"}, {"content_type", "text/html"}, {"file_name", "a.html"}},
        json{{"file_role", "photo"}, {"content_type", "image/svg+xml"}},
        json{{"file_role", "video_main"}, {"content_type", "application/octet-stream"}},
        json{{"file_role", "report"}, {"file_name", "report.pdf"}}, json{{"file_role", "photo"}}}) {
    // The last two bodies declare no type. report.pdf gives a name whose type is not accepted, and
    // the bare photo gives nothing to go by; both end in the same refusal as a declared type that
    // is not allowed.
    r = Init(dev, body);
    EXPECT_EQ(r.status, 400) << body.dump() << ": " << r.body;
    EXPECT_EQ(Err(r), "unsupported content type") << body.dump();
  }
  // The refusals must come before the task is written: a leftover pending row would be an upload
  // that nobody can finish.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM upload_tasks WHERE device_id = $1", dev)[0].as<int>(), 0);
  // A size of 0 counts as absent and fails 'required', while -1 below counts as present and fails
  // 'min'. Two different texts therefore come from one field, and an empty file can never be
  // completed.
  r = Complete(dev, {{"upload_id", "x"}, {"md5", "y"}, {"size_bytes", 0}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      Err(r),
      "Key: 'size_bytes' Error:Field validation for 'size_bytes' failed on the 'required' tag");
  // A negative size is no size: refused like any other field that fails its check.
  r = Complete(dev, {{"upload_id", "x"}, {"md5", "y"}, {"size_bytes", -1}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r),
            "Key: 'size_bytes' Error:Field validation for 'size_bytes' failed on the 'min' tag");
  // The fields are all valid here, with a size of 1, so the request gets past validation and fails
  // on the lookup of the task.
  r = Complete(dev, {{"upload_id", "no-such-upload"}, {"md5", "y"}, {"size_bytes", 1}});
  EXPECT_EQ(r.body, R"({"error":"upload task not found"})");
  EXPECT_EQ(r.status, 400);
}

TEST_F(UploadApi, InitPutCompleteFinish) {
  const int64_t s = Session();
  const std::string dev = Terminal("main", "03", s);
  HttpResult r = Init(
      dev,
      {{"file_role", "answer_card"}, {"content_type", "image/png"}, {"file_name", "card.PNG"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json slot = r.Json();
  const std::string id = slot["upload_id"];
  // The ID has the 36 characters of a UUID in text form. It is also the file's name within the
  // object key, which keeps two uploads of one role from overwriting each other.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(slot["bucket"], "videos");
  // The key runs session, terminal, role, ID, and keeps the extension as the client spelled it:
  // card.PNG gives ".PNG", not ".png".
  EXPECT_EQ(slot["object_key"],
            "sessions/" + std::to_string(s) + "/" + dev + "/answer_card/" + id + ".PNG");
  EXPECT_GT(slot["submission_id"].get<int64_t>(), 0);
  // The session has no priority seats, so the policy has neither priority_seat_nos nor
  // upload_allowed. Comparing the whole object proves their absence;
  // GlobalLimitPrioritySeatsAndExpiredSlots covers the longer form.
  EXPECT_EQ(slot["upload_policy"],
            json::parse(R"({"max_concurrent":3,"global_max_concurrent":8,)"
                        R"("priority_roles":["answer_card","video_microscope","video_main"]})"));
  EXPECT_EQ(TaskStatus(id), "pending");

  const std::string png = PngBytes();
  PutObject(slot, png);
  std::string md5 = crypto::Md5Hex(png);
  // Two leading spaces and upper-case digits make a digest that equals the real one only after
  // trimming and ignoring case. The file row must then hold both forms: md5 exactly as it was
  // sent, and server_md5 as the plain lower-case digest.
  std::string sent = "  ";
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char ch : md5) sent += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  r = Complete(dev, {{"upload_id", id}, {"md5", sent}, {"size_bytes", png.size()}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(TaskStatus(id), "completed");
  pg::Row f = Db().QueryRow(
      "SELECT submission_id, file_role, md5, server_md5, md5_verified, media_width, media_height,"
      " size_bytes, content_type FROM submission_files");
  EXPECT_EQ(f[0].as<int64_t>(), slot["submission_id"].get<int64_t>());
  EXPECT_EQ(f[1].as<std::string>(), "answer_card");
  EXPECT_EQ(f[2].as<std::string>(), sent);  // as sent
  EXPECT_EQ(f[3].as<std::string>(), md5);
  EXPECT_TRUE(f[4].as<bool>());
  EXPECT_EQ(f[5].as<int>(), 3);
  EXPECT_EQ(f[6].as<int>(), 2);
  EXPECT_EQ(f[7].as<int64_t>(), static_cast<int64_t>(png.size()));
  EXPECT_EQ(f[8].as<std::string>(), "image/png");
  // The payload is parsed before it is compared, so the order of keys and the spacing that the
  // database gives its text do not matter.
  json event = json::parse(
      Db().QueryRow(
              "SELECT payload_json::text FROM session_events WHERE event_type = 'file_uploaded'")[0]
          .as<std::string>());
  // For an image the video fields are present but blank: the codec is an empty string and the
  // duration is null, not 0.
  EXPECT_EQ(
      event,
      json::parse(
          R"({"device_id":")" + dev +
          R"(","seat_no":"03","file_role":"answer_card",)"
          R"("size_bytes":)" +
          std::to_string(png.size()) + R"(,"md5_verified":true,"server_md5":")" + md5 +
          R"(","media_width":3,"media_height":2,"video_codec":"","video_duration_ms":null})"));

  // A second completion succeeds without a second file or event.
  r = Complete(dev, {{"upload_id", id}, {"md5", md5}, {"size_bytes", 1}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submission_files")[0].as<int>(), 1);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_events")[0].as<int>(), 1);

  // Another terminal cannot complete it.
  const std::string other = Terminal("other", "04", s);
  // The task is already completed, yet the other terminal gets the mismatch and not the friendly
  // answer for a repeat: ownership is checked before the status.
  r = Complete(other, {{"upload_id", id}, {"md5", md5}, {"size_bytes", 1}});
  EXPECT_EQ(r.body, R"({"error":"upload task device mismatch"})");

  // Handing in changes two rows, the submission and the terminal's row in the session, and writes
  // one event. All three are checked, since each could be missed on its own.
  r = Finish(dev);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"status":"submitted"})");
  EXPECT_EQ(Db().QueryRow("SELECT status FROM submissions WHERE device_id = $1", dev)[0]
                .as<std::string>(),
            "submitted");
  EXPECT_EQ(Db().QueryRow("SELECT status FROM session_devices WHERE device_id = $1", dev)[0]
                .as<std::string>(),
            "submitted");
  EXPECT_EQ(json::parse(Db().QueryRow("SELECT payload_json::text FROM session_events"
                                      " WHERE event_type = 'submission_submitted'")[0]
                            .as<std::string>()),
            json({{"device_id", dev}, {"seat_no", "03"}}));
  // Unlike the completion, the finish is not repeatable: the second call is refused with 400.
  r = Finish(dev);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"submission not found or already submitted"})");
}

TEST_F(UploadApi, FailedVerificationMarksTheTaskFailed) {
  const int64_t s = Session();
  const std::string dev = Terminal("bad", "05", s);
  // Only a file name is given, so the type has to come from ".jpg". That also shows that the role
  // "report" gets a slot when the type is accepted; the role alone is no reason for the refusal
  // seen with report.pdf.
  auto slot = [&](const char* role) {
    HttpResult r = Init(dev, {{"file_role", role}, {"file_name", "x.jpg"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  };

  // Nothing stored yet: the task stays pending.
  json missing = slot("photo");
  // Nothing was PUT, so the made-up digest is never compared. The task stays pending rather than
  // failed, because the upload may still arrive.
  HttpResult r =
      Complete(dev, {{"upload_id", missing["upload_id"]}, {"md5", "abc"}, {"size_bytes", 4}});
  EXPECT_EQ(r.status, 400);
  // rfind with position 0 tests for a prefix. The rest of the message is left open.
  EXPECT_EQ(Err(r).rfind("object not found in storage: ", 0), 0u) << r.body;
  EXPECT_EQ(TaskStatus(missing["upload_id"]), "pending");

  json sized = slot("photo");
  PutObject(sized, "abcd");
  // The digest is right and only the size is wrong, 5 against the 4 bytes stored, so the refusal
  // can come only from the size check.
  r = Complete(
      dev, {{"upload_id", sized["upload_id"]}, {"md5", crypto::Md5Hex("abcd")}, {"size_bytes", 5}});
  EXPECT_EQ(r.body, R"({"error":"size mismatch: expected 5 got 4"})");
  EXPECT_EQ(TaskStatus(sized["upload_id"]), "failed");

  json digest = slot("report");
  PutObject(digest, "abcd");
  // Now the size is right, so the check moves on to the digest. The message repeats the client's
  // value as sent beside the one computed from the stored object.
  r = Complete(dev, {{"upload_id", digest["upload_id"]}, {"md5", "0123"}, {"size_bytes", 4}});
  EXPECT_EQ(r.body,
            json({{"error", "md5 mismatch: client=0123 server=" + crypto::Md5Hex("abcd")}}).dump());
  EXPECT_EQ(TaskStatus(digest["upload_id"]), "failed");
  // Put right and completed again, the failed task completes.
  r = Complete(
      dev,
      {{"upload_id", digest["upload_id"]}, {"md5", crypto::Md5Hex("abcd")}, {"size_bytes", 4}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(TaskStatus(digest["upload_id"]), "completed");
  // One file for three slots and four completions: the refused attempts left no rows behind.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submission_files")[0].as<int>(), 1);
}

TEST_F(UploadApi, VideoFactsFromFFprobe) {
  const int64_t s = Session();
  const std::string dev = Terminal("video", "06", s);
  // The process ID in the name keeps suites that run side by side from writing the same file.
  const std::string path = std::filesystem::temp_directory_path().string() + "/upload-it-" +
                           std::to_string(getpid()) + ".mp4";
  // Two seconds at 320 by 240 in the mpeg4 codec: exactly the facts that the file row must show at
  // the end.
  const std::string cmd =
      "ffmpeg -v quiet -y -f lavfi -i testsrc=size=320x240:rate=10 -t 2 "
      "-pix_fmt yuv420p -c:v mpeg4 " +
      path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg must be installed (scripts/deps.sh)";
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  std::filesystem::remove(path);
  const std::string video = bytes.str();

  // A generic declared type gives way to the type of the file's extension.
  HttpResult r = Init(dev, {{"file_role", "video_main"},
                            {"content_type", "application/octet-stream"},
                            {"file_name", "clip.mp4"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json slot = r.Json();
  EXPECT_TRUE(slot["object_key"].get<std::string>().ends_with(".mp4")) << slot["object_key"];
  EXPECT_EQ(slot["content_type"], "video/mp4");
  PutObject(slot, video);
  r = Complete(dev, {{"upload_id", slot["upload_id"]},
                     {"md5", crypto::Md5Hex(video)},
                     {"size_bytes", video.size()}});
  ASSERT_EQ(r.status, 200) << r.body;
  pg::Row f = Db().QueryRow(
      "SELECT media_width, media_height, video_codec, video_duration_ms FROM submission_files");
  EXPECT_EQ(f[0].as<int>(), 320);
  EXPECT_EQ(f[1].as<int>(), 240);
  EXPECT_EQ(f[2].as<std::string>(), "mpeg4");
  // At 10 frames a second one frame lasts 100 ms, so the margin of 150 ms allows the container's
  // duration to be off by one frame but not by two.
  EXPECT_NEAR(f[3].as<int>(), 2000, 150);
}

TEST_F(UploadApi, VideoFactsOfAnObjectLargerThanTheProbedPrefix) {
  // Noise compresses badly: a few seconds make an MP4 past the 16 MiB the verifier keeps on
  // disk, with its index (moov) at the end. Its facts come from ffprobe reading the store.
  const int64_t s = Session();
  const std::string dev = Terminal("bigvideo", "07", s);
  const std::string path = std::filesystem::temp_directory_path().string() + "/upload-big-" +
                           std::to_string(getpid()) + ".mp4";
  const std::string cmd =
      "ffmpeg -v quiet -y -f lavfi -i 'nullsrc=s=640x480:r=10,geq=random(1)*255:128:128' -t 5 "
      "-pix_fmt yuv420p -c:v mpeg4 -q:v 1 " +
      path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg must be installed (scripts/deps.sh)";
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  std::filesystem::remove(path);
  const std::string video = bytes.str();
  // This is a precondition of the test. The limit checked below is 17 MiB, so a smaller clip could
  // be copied whole to disk and still pass; only a clip above it can show the difference.
  ASSERT_GT(video.size(), size_t{17} << 20);

  HttpResult r = Init(
      dev, {{"file_role", "video_main"}, {"content_type", "video/mp4"}, {"file_name", "big.mp4"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json slot = r.Json();
  PutObject(slot, video);
  // The object is verified as a stream: at no time is it copied whole to local disk.
  std::atomic<bool> done{false};
  // Only the watching thread writes this value, so reading it and storing the larger one needs no
  // lock. It samples the folder every 2 ms while the completion runs.
  std::atomic<int64_t> most{0};
  std::thread watch([&] {
    while (!done) {
      most = std::max<int64_t>(most, TempBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  r = Complete(dev, {{"upload_id", slot["upload_id"]},
                     {"md5", crypto::Md5Hex(video)},
                     {"size_bytes", video.size()}});
  // The thread is stopped and joined before the next ASSERT. A failing ASSERT returns from the
  // test at once, and destroying a thread that is still joinable would end the whole process.
  done = true;
  watch.join();
  ASSERT_EQ(r.status, 200) << r.body;
  // At most the 16 MiB prefix kept for ffprobe, beside small files of other requests.
  EXPECT_LT(most.load(), int64_t{17} << 20);
  pg::Row f = Db().QueryRow(
      "SELECT media_width, media_height, video_codec, video_duration_ms, size_bytes"
      " FROM submission_files");
  EXPECT_EQ(f[0].as<int>(), 640);
  EXPECT_EQ(f[1].as<int>(), 480);
  EXPECT_EQ(f[2].as<std::string>(), "mpeg4");
  // The index lies past the prefix kept on disk, so a duration near 5000 ms shows that the facts
  // came from the whole object and not from its start.
  EXPECT_NEAR(f[3].as<int>(), 5000, 150);
  EXPECT_EQ(f[4].as<int64_t>(), static_cast<int64_t>(video.size()));
}

TEST_F(UploadApi, TheSlotIsSignedForItsTypeAndServedAsTheKeySays) {
  const int64_t s = Session();
  const std::string dev = Terminal("typed", "08", s);
  HttpResult r =
      Init(dev, {{"file_role", "photo"}, {"content_type", "image/png"}, {"file_name", "p.png"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json slot = r.Json();
  const std::string url = slot["upload_url"];
  EXPECT_EQ(slot["content_type"], "image/png");
  // The store takes the PUT only with "Content-Type: image/png".
  EXPECT_NE(url.find("X-Amz-SignedHeaders=content-type%3Bhost&"), std::string::npos) << url;
  const std::string page = "<html><script>fetch('/api/v1/users')</script></html>";
  // The same URL with another type: the signature covers the Content-Type header, so the store
  // computes a different one and answers 403 without taking the bytes.
  httpclient::Request put;
  put.method = "PUT";
  put.url = url;
  put.body = page;
  put.headers = {{"Content-Type", "text/html"}};
  httpclient::Response refused = httpclient::Do(put);
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos)
      << refused.body;

  // A store that was tricked all the same holds the object as a page: this origin still never
  // answers it as one.
  s3::PutOptions as_page;
  as_page.content_type = "text/html";
  // Written with the suite's own store client, which bypasses the presigned URL and its signed
  // type. The StatObject below makes sure that the store really holds text/html, as otherwise the
  // rest would prove nothing.
  s3_->PutObject("videos", slot["object_key"], page, as_page);
  ASSERT_EQ(s3_->StatObject("videos", slot["object_key"]).content_type, "text/html");
  // Size and digest match the page, so the completion succeeds although the bytes are no image.
  // What protects the reader is therefore the way the object is served, checked next.
  r = Complete(dev, {{"upload_id", slot["upload_id"]},
                     {"md5", crypto::Md5Hex(page)},
                     {"size_bytes", page.size()}});
  ASSERT_EQ(r.status, 200) << r.body;

  // The seventh character on is the bare token: here it travels in the query string, where the
  // "Bearer " prefix does not belong.
  const std::string token = admin_[0].second.substr(std::string("Bearer ").size());
  HttpResult got = Srv().Get("/api/v1/media/object?bucket=videos&key=" +
                             httpclient::QueryEscape(slot["object_key"].get<std::string>()) +
                             "&token=" + httpclient::QueryEscape(token));
  ASSERT_EQ(got.status, 200) << got.body;
  // The key ends in .png and decides the type, against the text/html recorded in the store. With
  // nosniff a browser must not guess from the content either, so the unchanged page is not run as
  // HTML.
  EXPECT_EQ(got.headers.Get("Content-Type"), "image/png");
  EXPECT_EQ(got.headers.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(got.body, page);
}

TEST_F(UploadApi, GlobalLimitPrioritySeatsAndExpiredSlots) {
  const int64_t s = Session();
  const std::string front = Terminal("front", "01", s);
  const std::string back = Terminal("back", "02", s);
  // Eight slots of another terminal that is present, all still valid.
  const std::string elsewhere = Dev("elsewhere");
  // A slot counts only while its terminal is present. Without this key the eight rows below would
  // not hold the limit, and the first Init would succeed.
  Redis().Set("device:online:" + elsewhere, "1", std::chrono::seconds(60));
  for (int i = 0; i < 8; ++i) {
    Db().Exec(
        "INSERT INTO upload_tasks (id, device_id, session_id, status) VALUES ($1, $2, $3, "
        "'pending')",
        "busy-" + std::to_string(i), elsewhere, s);
  }
  HttpResult r = Init(back, kPhoto);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, R"j({"error":"global upload limit reached (8)"})j");

  // Seat 01 is a priority seat: it may pass the limit by two.
  Db().Exec(
      "INSERT INTO session_upload_priority_seats (session_id, seat_no, sort_order) VALUES ($1, "
      "'01', 0)",
      s);
  // With eight slots open, this one is the ninth and the next the tenth, both within the two
  // extra. The third call would be the eleventh and is refused, with a text that still names the
  // plain limit of 8.
  EXPECT_EQ(Init(front, kPhoto).status, 200);
  r = Init(front, kPhoto);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["upload_policy"]["upload_allowed"], true);
  EXPECT_EQ(r.Json()["upload_policy"]["priority_seat_nos"], json({"01"}));
  r = Init(front, kPhoto);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, R"j({"error":"global upload limit reached (8)"})j");

  // While seat 01 has pending uploads, seat 02 is told to hold back.
  r = Init(back, kPhoto);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body,
            R"({"error":"priority_upload_pending","upload_policy":{"max_concurrent":3,)"
            R"("global_max_concurrent":8,"priority_roles":["answer_card","video_microscope",)"
            R"("video_main"],"priority_seat_nos":["01"],"upload_allowed":false}})");

  // Slots whose presigned URL has expired no longer count, neither for the limit nor for the
  // priority seats.
  Db().Exec("UPDATE upload_tasks SET created_at = now() - interval '16 minutes'");
  r = Init(back, kPhoto);
  EXPECT_EQ(r.status, 200) << r.body;

  // The terminal's heartbeat carries the same policy.
  r = Post("/api/v1/device/heartbeat", json::object(), TerminalHeaders(back));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["upload_policy"]["max_concurrent"], 3);
  EXPECT_EQ(r.Json()["upload_policy"]["priority_seat_nos"], json({"01"}));
  // The key would live for up to 60 seconds and SetUp does not clear Redis, so it is removed by
  // hand.
  Redis().Del("device:online:" + elsewhere);
}

// Slots that nobody will upload through stop holding the server-wide limit: those of a lesson
// that has ended, and those of terminals whose presence (renewed by their heartbeats) has lapsed.
TEST_F(UploadApi, AbandonedSlotsStopHoldingTheGlobalLimit) {
  // The heartbeat's answer does not yet mean that the presence can be seen, hence the wait. The
  // ASSERTs in these lambdas leave only the lambda, not the test.
  auto present = [](const std::string& dev) {
    ASSERT_EQ(Post("/api/v1/device/heartbeat", json::object(), TerminalHeaders(dev)).status, 200);
    ASSERT_TRUE(AwaitOnline(dev)) << dev;
  };
  auto begin_uploads = [&](const std::vector<std::string>& devices) {
    for (const std::string& dev : devices) {
      present(dev);
      HttpResult r = Init(dev, kPhoto);
      ASSERT_EQ(r.status, 200) << dev << " " << r.body;
    }
  };
  const std::string limit_reached = R"j({"error":"global upload limit reached (8)"})j";

  // Eight terminals of the first lesson begin their uploads; the next lesson's terminal is
  // refused.
  const Classroom first = MakeClassroom({.seats = 8, .prefix = "upl1", .status = ""});
  const int64_t lesson = TeacherSession("第一节", first.experiment, first.lab);
  begin_uploads(first.devices);
  const std::string next = Terminal("next", "20", Session());
  present(next);
  HttpResult r = Init(next, kPhoto);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, limit_reached);

  // The lesson ends: its slots no longer count.
  r = Post(LessonPath(lesson, "/end"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The eight slots are gone from the count, so this one is the only slot that counts. It matters
  // for the sum in the next step.
  r = Init(next, kPhoto);
  EXPECT_EQ(r.status, 200) << r.body;

  // Seven terminals of a running lesson begin uploads (the limit is reached with the next
  // lesson's) and lose power.
  const Classroom second = MakeClassroom({.seats = 7, .prefix = "upl2"});
  // Seven new slots and the one that "next" already holds make eight, so the refusal that follows
  // shows the limit reached exactly.
  begin_uploads(second.devices);
  r = Init(next, kPhoto);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, limit_reached);
  for (const std::string& dev : second.devices) {
    // Shortening the key's life to 1 ms lets it lapse as it would when the heartbeats stop,
    // without waiting for its normal end.
    Redis().Command({"PEXPIRE", "device:online:" + dev, "1"});
  }
  // Expiry takes a moment, and one surviving key would leave a slot counted, so the test waits
  // until all seven are gone.
  ASSERT_TRUE(Await([&] {
    for (const std::string& dev : second.devices) {
      if (Redis().Exists("device:online:" + dev) != 0) return false;
    }
    return true;
  }));
  r = Init(next, kPhoto);
  EXPECT_EQ(r.status, 200) << r.body;
  for (const std::string& dev : first.devices) Redis().Del("device:online:" + dev);
  Redis().Del("device:online:" + next);
}

TEST_F(UploadApi, ExamFinishNeedsTheAnswerCard) {
  const int64_t s = Session("exam");
  const std::string dev = Terminal("exam", "07", s);
  const int64_t task = Db().QueryRow(
                               "INSERT INTO exam_tasks (name, status, require_answer_card_upload)"
                               " VALUES ('期中', 'active', true) RETURNING id")[0]
                           .as<int64_t>();
  const int64_t group =
      Db().QueryRow("INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2) RETURNING id",
                    task, lab_)[0]
          .as<int64_t>();
  Db().Exec(
      "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, session_id)"
      " VALUES ($1, $2, 1, 'a', $3)",
      task, group, s);
  // The seat's candidate is logged in: an exam seat hands in only then.
  const auto log_in = [&](const std::string& terminal, const std::string& no) {
    // One statement creates the candidate and links it to the terminal's row in the session, so no
    // step exists where one is there without the other.
    Db().Exec(
        "WITH c AS (INSERT INTO exam_candidates (exam_task_id, exam_group_id, name,"
        " student_no) VALUES ($1, $2, '考生', $5) RETURNING id)"
        " UPDATE session_devices SET verified_candidate_id = (SELECT id FROM c)"
        " WHERE session_id = $3 AND device_id = $4",
        task, group, s, terminal, no);
  };
  log_in(dev, "S07");
  HttpResult r = Finish(dev);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, R"({"error":"missing_answer_card","detail":"请先上传答题卡照片后再交卷"})");
  // The refused finish has already created the submission and left it open, so the answer card can
  // still join it.
  EXPECT_EQ(Db().QueryRow("SELECT status FROM submissions WHERE device_id = $1", dev)[0]
                .as<std::string>(),
            "uploading");

  json slot = Init(dev, {{"file_role", "answer_card"}, {"content_type", "image/jpeg"}}).Json();
  // No file name was given, so the extension comes from the type: image/jpeg gives ".jpg".
  EXPECT_EQ(slot["object_key"].get<std::string>().substr(
                slot["object_key"].get<std::string>().size() - 4),
            ".jpg");
  // Four bytes that are no JPEG are enough: the completion succeeds on size and digest, and an
  // image whose dimensions cannot be read is not refused.
  PutObject(slot, "card");
  ASSERT_EQ(Complete(dev, {{"upload_id", slot["upload_id"]},
                           {"md5", crypto::Md5Hex("card")},
                           {"size_bytes", 4}})
                .status,
            200);
  r = Finish(dev);
  EXPECT_EQ(r.status, 200) << r.body;

  // A task that does not ask for the card finishes without one.
  Db().Exec("UPDATE exam_tasks SET require_answer_card_upload = false");
  const std::string free = Terminal("free", "08", s);
  log_in(free, "S08");
  EXPECT_EQ(Finish(free).status, 200);
}

// The experiment asks for the top and side cameras; the seat has both, and only the top camera's
// recording is stored.
TEST_F(UploadApi, FinishMergesRecordingsAndNeedsRequiredVideos) {
  const int64_t exp =
      SeedExperiment(Store(), {.name = "滴定",
                               .subject = "",
                               .status = "draft",
                               .camera_requirements_json = R"({"required":["top","side"]})"});
  const int64_t s = Session();
  Db().Exec("UPDATE sessions SET experiment_id = $1 WHERE id = $2", exp, s);
  const std::string dev = Terminal("cams", "10", s);
  // Both cameras are set up at the seat, so a missing video is missing because it was not
  // recorded, not because the seat has no such camera.
  for (const char* role : {"top", "side"}) {
    repository::UpsertSeatVideoSource(Store(), seat_of_[dev], role, "usb", "", "k", "terminal",
                                      true);
  }
  // Only the row is written, no object is stored under this key: the finish takes the size of 77
  // and the key from the recording and does not need the file.
  Db().Exec(
      "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key, status,"
      " size_bytes) VALUES ($1, $2, 'top', 'videos', 'rec/top.mp4', 'completed', 77)",
      s, seat_of_[dev]);

  HttpResult r = Finish(dev);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(
      r.body,
      R"({"error":"missing_camera_videos","missing_roles":["side"],"detail":"缺少录像：侧视"})");
  // The top recording joined the submission, which stays open.
  pg::Row f =
      Db().QueryRow("SELECT file_role, object_key, size_bytes, content_type FROM submission_files");
  // The camera role "top" becomes the file role "video_main" in the submission.
  EXPECT_EQ(f[0].as<std::string>(), "video_main");
  EXPECT_EQ(f[1].as<std::string>(), "rec/top.mp4");
  EXPECT_EQ(f[2].as<int64_t>(), 77);
  EXPECT_EQ(f[3].as<std::string>(), "video/mp4");
  EXPECT_EQ(Db().QueryRow("SELECT status FROM submissions")[0].as<std::string>(), "uploading");

  // Once the lesson's classroom practice has started, missing videos do not stop the finish.
  Db().Exec("UPDATE sessions SET classroom_practice_started_at = now() WHERE id = $1", s);
  r = Finish(dev);
  EXPECT_EQ(r.status, 200) << r.body;
  // The second finish met the same recording again and the count is still 1, so merging does not
  // add a file twice.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submission_files")[0].as<int>(), 1);

  // A terminal bound to no seat cannot merge.
  const std::string loose = Terminal("loose", "11", s);
  // The terminal's row in the session still names its seat. Only the registration loses it, which
  // shows that the finish takes the seat from client_devices.
  Db().Exec("UPDATE client_devices SET seat_id = NULL WHERE device_id = $1", loose);
  r = Finish(loose);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"device seat not found"})");
}

TEST_F(UploadApi, StudentPortalPlaysSubmissionFiles) {
  const int64_t s = Session();
  const std::string dev = Terminal("portal", "09", s);
  json slot = Init(dev, {{"file_role", "video_main"}, {"content_type", "video/mp4"}}).Json();
  PutObject(slot, "movie");
  ASSERT_EQ(Complete(dev, {{"upload_id", slot["upload_id"]},
                           {"md5", crypto::Md5Hex("movie")},
                           {"size_bytes", 5}})
                .status,
            200);
  const int64_t me = Db().QueryRow(
                             "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
                             " VALUES ('11010519491231002X', '11010519491231002X', '张三')"
                             " RETURNING id")[0]
                         .as<int64_t>();
  // The submission is tied to the student and marked submitted directly, as this test is about
  // playback and not about the finish. Without a WHERE clause it changes the single submission
  // that Init created.
  Db().Exec(
      "UPDATE submissions SET student_identity_id = $1, status = 'submitted', submitted_at = now()",
      me);
  const int64_t submission = slot["submission_id"];

  json login = Srv()
                   .PostJSON("/api/v1/student-auth/login",
                             {{"id_card_no", "11010519491231002X"}, {"name", "张三"}})
                   .Json();
  ASSERT_TRUE(login.contains("token")) << login.dump();
  HttpResult r = Get("/api/v1/student/me/grades/" + std::to_string(submission),
                     TestServer::Bearer(login["token"]));
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.Json()["files"].size(), 1u) << r.body;
  const std::string url = r.Json()["files"][0]["play_url"];
  // The URL leads to the object store itself, with the bucket and then the key in its path, and is
  // valid for 1800 seconds, half an hour.
  EXPECT_NE(url.find("/videos/" + slot["object_key"].get<std::string>()), std::string::npos) << url;
  EXPECT_NE(url.find("X-Amz-Expires=1800"), std::string::npos) << url;
  httpclient::Request get;
  // No headers are set: the signature in the URL is all the player needs, so the student's token
  // never goes to the store.
  get.url = url;
  EXPECT_EQ(httpclient::Do(get).body, "movie");
}

// A server whose object store goes away after the start: completions answer that the store is
// unavailable, not what the store's client said, and leave the task to be completed later.
class UploadStoreDown : public UploadApi {
 protected:
  // The server reaches the store through a relay, so the test can cut the connection without
  // stopping the store that other suites use. This replaces the setup of UploadApi, so s3_ is not
  // created and PutObject cannot be used in this suite.
  static void SetUpTestSuite() {
    relay_ = StartBehindObjectStoreRelay([] { StartServer(); });
  }
  static void TearDownTestSuite() {
    // The test normally deletes the relay itself and sets the pointer to null, which makes this
    // delete do nothing; it matters when the test stopped early. The base teardown is called
    // directly because UploadApi's own setup did not run.
    delete relay_;
    relay_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  static inline FreezingRelay* relay_ = nullptr;
};

TEST_F(UploadStoreDown, CompletionAnswers503) {
  const int64_t s = Session();
  const std::string dev = Terminal("down", "01", s);
  HttpResult r = Init(dev, {{"file_role", "photo"}, {"content_type", "image/png"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json slot = r.Json();
  // Both uploads, the terminal's and the experiment's, must get their slots while the store can
  // still be reached; only the completions are meant to meet the outage.
  r = Post("/api/v1/experiments", {{"name", "单摆"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string experiment =
      "/api/v1/experiments/" + std::to_string(r.Json()["id"].get<int64_t>());
  r = Post(experiment + "/media/upload/init",
           {{"asset_type", "info_image"}, {"file_name", "a.png"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json media = r.Json();

  // The store stops listening: every call is refused.
  delete relay_;
  relay_ = nullptr;
  // No object was ever PUT. With the store reachable the answer would be 400 "object not found in
  // storage", so 503 shows that an unreachable store is told apart from a missing object.
  r = Complete(dev, {{"upload_id", slot["upload_id"]}, {"md5", "abc"}, {"size_bytes", 4}});
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.body, R"({"error":"storage unavailable"})");
  // An outage says nothing about the upload, so the task must not become failed.
  EXPECT_EQ(TaskStatus(slot["upload_id"]), "pending");
  // The media of an experiment go through another endpoint, which has to give the same status and
  // text.
  r = Post(experiment + "/media/upload/complete", {{"upload_id", media["upload_id"]},
                                                   {"object_key", media["object_key"]},
                                                   {"asset_type", "info_image"}});
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.body, R"({"error":"storage unavailable"})");
}

}  // namespace
}  // namespace orvella::testing
