// The recorder against the real ffmpeg, the fake media server, the test database and the test S3
// server.
#include "internal/services/media/recorder/recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/repository/media/recording.h"
#include "internal/services/media/recorder/child.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/fakes/media_server.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::recorder {
namespace {

using namespace std::chrono_literals;
using repository::SessionRecording;

// Made once for the suite and used by every recorder that Make builds. The two upload tests at the
// end name their own buckets, because they need one that does not exist at the first upload.
constexpr char kBucket[] = "orvella-recorder-videos";

TEST(RecorderNames, KeyPartsFileNamesAndMessages) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"  top ", "top"},
           {"A15", "A15"},
           {"王小明", "王小明"},
           {"../../etc/passwd", "etc_passwd"},
           {"a b/c", "a_b_c"},
           {"--x.y_", "x.y"},
           {"", "x"},
           {"???", "x"},
           {std::string("a\xff"
                        "b"),
            "a_b"},
           {"é", "x"},
           {std::string(60, 'k'), std::string(48, 'k')},
           {std::string(20, 'a') + "王王王王王王王王王王王王王王王王王王王王王王王王王王王王王王",
            std::string(20, 'a') + "王王王王王王王王王王王王王王王王王王王王王王王王王王王王"},
       }) {
    EXPECT_EQ(SanitizeObjectKeyPart(c.in), c.want) << c.in;
  }
  EXPECT_EQ(RecordingKeyStem(34, "07", "A15_Wang", "top"), "seat34_no07_A15_Wang_top");
  // A blank seat number or label drops its whole part; it does not turn into the "x" that the
  // key-part rule gives for empty input.
  EXPECT_EQ(RecordingKeyStem(34, " ", "", "top"), "seat34_top");
  EXPECT_EQ(TempFileName(12, 34, "top"), "orvella-rec-12-34-top.mp4");
  // The role cannot lead out of the temporary directory: its slashes are replaced before the name
  // is put together.
  EXPECT_EQ(TempFileName(12, 34, "../../x"), "orvella-rec-12-34-x.mp4");
  EXPECT_EQ(FFmpegNotFound(R"(C:\ff "x")"), R"(ffmpeg not found at "C:\\ff \"x\"")");
}

// A child dies with the thread (and so the process) that launched it.
TEST(RecorderChildren, DieWithTheServerProcess) {
  // The process to watch is a grandchild of the test, so its pid has to come back through a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(fds[0]);
    pid_t pid = -1;
    try {
      Launcher launcher;
      pid = launcher.Start("/bin/sleep", {"60"})->pid();
      (void)!write(fds[1], &pid, sizeof pid);
    } catch (...) {
      // the parent reads no pid and fails there
    }
    _exit(0);  // no clean-up: as if the server died
  }
  // With the parent's own write end still open, the read below would block forever if the forked
  // process ended without writing a pid; closed, the read returns 0 and the assertion fails.
  close(fds[1]);
  pid_t child = -1;
  ASSERT_EQ(read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(fds[0]);
  int status = 0;
  // Once this returns the launching process is certainly gone. The sleep itself is no child of the
  // test and cannot be waited for, which is why /proc is polled.
  waitpid(server, &status, 0);
  bool gone = false;
  // At most 500 rounds of 10 ms, about 5 s. That is far below the 60 s the sleep would run, so a
  // pass cannot come from it ending by itself.
  for (int i = 0; i < 500 && !gone; ++i) {
    // Gone, or a zombie of no one's waiting for init to reap it.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid_s, comm, state;
    // The third field of the stat file is the process state. Splitting at blanks works here
    // because the second field, "(sleep)", contains none. A file that cannot be opened fails the
    // read and also counts as gone.
    gone = !(stat >> pid_s >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(RecorderChildren, ReportsAProgramThatCannotStart) {
  Launcher launcher;
  // The failure has to surface from Start itself, not as a child that ends at once, so that a
  // caller can fail the recording's row.
  EXPECT_THROW(launcher.Start("/nonexistent/ffmpeg", {}), std::runtime_error);
  EXPECT_THROW(LookPath("surely-no-such-program-here"), std::runtime_error);
  // Only the last letter is compared, since the directory of sh differs between systems.
  EXPECT_EQ(LookPath("sh").back(), 'h');
  // A child that ends by itself is reaped without anybody waiting for it.
  std::shared_ptr<Child> c = launcher.Start("/bin/true", {});
  EXPECT_TRUE(c->WaitExit(10s));
  EXPECT_TRUE(c->Exited());
}

// Each test gets its own temporary directory, lab, seat with one camera, running session and fake
// media server; the S3 client and its bucket are shared by the suite. Tests build their recorder
// through Make, or by hand when they need another bucket.
class RecorderStore : public testing::StoreSuite {
 public:
  // This static method hides the one of the base class, so the base version has to be called
  // explicitly, and first.
  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    s3::Config cfg = testing::TestS3Config();
    s3_ = new s3::Client(cfg);
    ASSERT_TRUE(testing::EnsureBucket(*s3_, kBucket));
    testing::FakeMediaServer::SampleMP4();  // made once, before any timing matters
  }
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    StoreSuite::TearDownTestSuite();
  }

 protected:
  RecorderStore()
      : StoreSuite({"session_recordings", "sessions", "seat_video_sources", "client_devices",
                    "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orvella-rec-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
    lab_ = repository::CreateLab(store(), {"物理一室", "", "lab", "", ""}).id;
    // Seat reads lab_, so the lab has to exist before this call.
    seat_ = Seat("1");
    session_ = pool()
                   .QueryRow(
                       "INSERT INTO sessions (lab_id, status) VALUES ($1, 'running')"
                       " RETURNING id",
                       lab_)[0]
                   .as<int64_t>();
  }
  void TearDown() override {
    // The recorder goes first, because it works with files in the directory removed next.
    rec_.reset();
    std::filesystem::remove_all(tmp_);
  }

  // Adds a seat with one "top" camera of the "server" kind, which makes it a target of
  // EnsureSessionRecordings.
  int64_t Seat(const std::string& no) {
    const int64_t seat = repository::UpsertSeat(store(), lab_, no, "", "").seat.id;
    repository::UpsertSeatVideoSource(store(), seat, "top", "rtsp", "rtsp://cam/" + no, "",
                                      "server", true);
    return seat;
  }
  // Must equal the name the recorder derives for a target when always_on is false, or the fake
  // server would not know the stream. Session 5 and seat 9 give "session_5_seat_9_top".
  std::string Stream(int64_t seat, const std::string& role = "top") const {
    return "session_" + std::to_string(session_) + "_seat_" + std::to_string(seat) + "_" + role;
  }
  // Replaces the fixture's recorder, so a reference returned by an earlier call dangles after the
  // next one.
  Recorder& Make(const std::string& ffmpeg = "ffmpeg", bool enabled = true,
                 Recorder::Timing timing = {}) {
    config::RecordingConfig cfg;
    cfg.enabled = enabled;
    cfg.ffmpeg_path = ffmpeg;
    cfg.stream_base_url = go2rtc_.BaseURL();
    cfg.temp_dir = tmp_;
    cfg.bucket = kBucket;
    rec_ = std::make_unique<Recorder>(store(), *s3_, false, cfg, timing);
    return *rec_;
  }
  static SessionRecording Row(int64_t id) { return repository::GetSessionRecording(store(), id); }
  std::vector<SessionRecording> Rows() const {
    return repository::ListSessionRecordings(store(), session_);
  }
  bool TempEmpty() const { return std::filesystem::is_empty(tmp_); }

  static inline s3::Client* s3_ = nullptr;
  testing::FakeMediaServer go2rtc_;
  std::unique_ptr<Recorder> rec_;
  std::string tmp_;
  int64_t lab_ = 0, seat_ = 0, session_ = 0;
};

TEST_F(RecorderStore, RecordsAServerPulledCameraIntoTheObjectStore) {
  go2rtc_.AddStream(Stream(seat_), "rtsp://cam/1");
  go2rtc_.HoldStreams(true);  // a live stream: only "q" ends ffmpeg
  Recorder& rec = Make();
  rec.EnsureSessionRecordings(session_);
  rec.EnsureSessionRecordings(session_);  // nothing more
  ASSERT_EQ(rec.ActiveJobs(), 1);
  std::vector<SessionRecording> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "recording");
  EXPECT_EQ(rows[0].stream_name, Stream(seat_));
  EXPECT_EQ(rows[0].bucket, kBucket);
  const std::string prefix =
      "recordings/sessions/" + std::to_string(session_) + "/seat" + std::to_string(seat_) + "_top_";
  // rfind with position 0 tests for a prefix; what follows it differs per recording. The seat's
  // number "1" is absent from the key, only its id and the role appear.
  EXPECT_EQ(rows[0].object_key.rfind(prefix, 0), 0u) << rows[0].object_key;

  // ffmpeg reads the stream before the session ends.
  for (int i = 0; i < 500 && go2rtc_.OpenStreams() == 0; ++i) std::this_thread::sleep_for(10ms);
  // A job counts as active before ffmpeg has connected, hence the wait above. A single request
  // also shows that the second EnsureSessionRecordings started no second ffmpeg.
  std::vector<testing::FakeMediaServer::Request> reads = go2rtc_.RequestsTo("/api/stream.mp4");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].params.at("src"), Stream(seat_));

  // Finalizing runs on this thread, including the upload, so the checks below need no waiting.
  rec.OnSessionEnd(session_);
  EXPECT_EQ(rec.ActiveJobs(), 0);
  SessionRecording done = Row(rows[0].id);
  EXPECT_EQ(done.status, "completed") << done.error_message;
  EXPECT_GT(done.size_bytes, 0);
  EXPECT_TRUE(done.ended_at);
  s3::ObjectInfo obj = s3_->StatObject(kBucket, done.object_key);
  EXPECT_EQ(obj.size, done.size_bytes);
  EXPECT_EQ(obj.content_type, "video/mp4");
  // An MP4 file starts with a four-byte box size followed by the box type "ftyp".
  EXPECT_EQ(s3_->GetObject(kBucket, done.object_key).substr(4, 4), "ftyp");
  EXPECT_TRUE(TempEmpty());

  // A recorded seat camera is not recorded again, and the ended session starts nothing.
  rec.EnsureSessionRecordings(session_);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(RecorderStore, AFailedRecordingIsRecordedAgainUnderItsOwnKey) {
  Recorder& rec = Make();
  rec.EnsureSessionRecordings(session_);  // the media server lacks the stream: ffmpeg ends
  // Ends the seat's job without marking the session as ended. OnSessionEnd here would keep the
  // second attempt below from recording.
  rec.StopSeatRecordings(session_, seat_, false);
  std::vector<SessionRecording> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_FALSE(rows[0].error_message.empty());
  EXPECT_TRUE(TempEmpty());

  go2rtc_.AddStream(Stream(seat_));
  // A failed row does not count as recorded, so the same camera is started again with a new row.
  rec.EnsureSessionRecordings(session_);
  rec.StopSeatRecordings(session_, seat_, false);
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].status, "completed") << rows[1].error_message;
  EXPECT_NE(rows[1].object_key, rows[0].object_key);
}

TEST_F(RecorderStore, DisabledRecordingAndMissingFFmpeg) {
  Recorder& off = Make("ffmpeg", false);
  EXPECT_NO_THROW(off.EnsureSessionRecordings(session_));
  EXPECT_NO_THROW(off.StartSeatRoleRecording(session_, seat_, "top", Stream(seat_)));
  EXPECT_NO_THROW(off.StopSeatRecordings(session_, seat_, true));
  EXPECT_NO_THROW(off.FinalizeSeatRecordings(session_, "t1"));
  try {
    off.StartTeacherScreenRecording(session_, "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "recording disabled");
  }
  // None of the calls on the disabled recorder may leave a row, including the one that throws.
  EXPECT_EQ(Count("session_recordings"), 0);

  Recorder& missing = Make("orvella-no-such-ffmpeg");
  try {
    missing.EnsureSessionRecordings(session_);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "ffmpeg not found at \"orvella-no-such-ffmpeg\"");
  }
  EXPECT_THROW(missing.StartSeatRoleRecording(session_, seat_, "top", Stream(seat_)),
               std::runtime_error);
  // ffmpeg is looked up before any row is created, so a missing program leaves no row stuck in
  // "recording".
  EXPECT_EQ(Count("session_recordings"), 0);

  // A session whose recording is switched off records nothing.
  pool().Exec("UPDATE sessions SET recording_enabled = false");
  Make().EnsureSessionRecordings(session_);
  EXPECT_EQ(Count("session_recordings"), 0);
}

TEST_F(RecorderStore, SeatJobsEndOneSeatAtATime) {
  const int64_t other = Seat("2");
  go2rtc_.AddStream(Stream(seat_));
  go2rtc_.AddStream(Stream(other));
  go2rtc_.HoldStreams(true);
  // FinalizeSeatRecordings is given a terminal, not a seat; this row is what leads from "t1" to
  // the seat.
  pool().Exec("INSERT INTO client_devices (device_id, seat_id, status) VALUES ('t1', $1, 'active')",
              seat_);
  Recorder& rec = Make();
  rec.EnsureSessionRecordings(session_);
  ASSERT_EQ(rec.ActiveJobs(), 2);

  rec.FinalizeSeatRecordings(session_, "t1");
  EXPECT_EQ(rec.ActiveJobs(), 1);
  rec.FinalizeSeatRecordings(session_, "unknown-terminal");
  EXPECT_EQ(rec.ActiveJobs(), 1);
  // The candidate leaves the other seat: discarded, nothing stored.
  rec.StopSeatRecordings(session_, other, true);
  EXPECT_EQ(rec.ActiveJobs(), 0);
  std::vector<SessionRecording> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].seat_id, seat_);
  EXPECT_EQ(rows[0].status, "completed") << rows[0].error_message;
  EXPECT_EQ(rows[1].status, "failed");
  EXPECT_EQ(rows[1].error_message, "seat unseated");
  EXPECT_THROW(s3_->StatObject(kBucket, rows[1].object_key), s3::Error);
  EXPECT_TRUE(TempEmpty());
}

TEST_F(RecorderStore, NothingRecordsOnAfterTheSessionEnded) {
  go2rtc_.AddStream(Stream(seat_));
  go2rtc_.AddStream("lab_stream_x");
  go2rtc_.HoldStreams(true);
  Recorder& rec = Make();
  // A start that meets the end: whichever comes first, no job outlives the end.
  std::thread start([&] { rec.EnsureSessionRecordings(session_); });
  std::thread end([&] { rec.OnSessionEnd(session_); });
  start.join();
  end.join();
  // If the end comes first, the late job is finalized by the starting thread; if the start comes
  // first, the ending thread finds the job. Either thread may therefore do the finalizing, and
  // both must be joined before this check.
  EXPECT_EQ(rec.ActiveJobs(), 0);
  for (const SessionRecording& r : Rows()) EXPECT_NE(r.status, "recording");
  // Starts after the end start nothing.
  rec.StartSeatRoleRecording(session_, seat_, "side", "lab_stream_x");
  rec.EnsureSessionRecordings(session_);
  EXPECT_EQ(rec.ActiveJobs(), 0);
  for (const SessionRecording& r : Rows()) EXPECT_NE(r.status, "recording");
  EXPECT_TRUE(TempEmpty());
}

TEST_F(RecorderStore, TerminalStreamsAndTheTeacherScreen) {
  go2rtc_.AddStream("s_side");
  go2rtc_.AddStream("teacher_" + std::to_string(session_));
  go2rtc_.HoldStreams(true);
  Recorder& rec = Make();
  rec.StartSeatRoleRecording(session_, seat_, "../side", "s_side");
  rec.StartSeatRoleRecording(session_, seat_, "../side", "s_side");  // already recorded
  EXPECT_EQ(rec.ActiveJobs(), 1);

  // The empty name selects the default stream "teacher_<session>", which was added to the fake
  // server above.
  SessionRecording t = rec.StartTeacherScreenRecording(session_, "");
  EXPECT_EQ(t.stream_name, "teacher_" + std::to_string(session_));
  EXPECT_TRUE(rec.TeacherScreenRecordingActive(session_));
  try {
    rec.StartTeacherScreenRecording(session_, "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "teacher screen recording already active");
  }
  std::optional<SessionRecording> stopped = rec.StopTeacherScreenRecording(session_);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, "completed") << stopped->error_message;
  // The job is gone and its row is completed, so there is neither a job to stop nor a "recording"
  // row to return.
  EXPECT_FALSE(rec.StopTeacherScreenRecording(session_));
  // A second screen recording keeps the first one's object.
  SessionRecording again = rec.StartTeacherScreenRecording(session_, "");
  EXPECT_NE(again.object_key, t.object_key);
  rec.OnSessionEnd(session_);
  EXPECT_EQ(Row(again.id).status, "completed");
  EXPECT_NO_THROW(s3_->StatObject(kBucket, t.object_key));

  std::vector<SessionRecording> rows = Rows();
  const SessionRecording& side = rows.front();
  // The row keeps the role exactly as given; only the object key uses the cleaned form. Keys of
  // terminal-published cameras read "seat_<id>", with an underscore that server-pulled ones lack.
  EXPECT_EQ(side.role, "../side");
  EXPECT_EQ(side.object_key.rfind("recordings/sessions/" + std::to_string(session_) + "/seat_" +
                                      std::to_string(seat_) + "_side_",
                                  0),
            0u)
      << side.object_key;
  EXPECT_EQ(side.status, "completed");
  EXPECT_TRUE(TempEmpty());
}

TEST_F(RecorderStore, AChildThatIgnoresQuitIsKilled) {
  const std::string script = tmp_ + "/stubborn-ffmpeg";
  {
    // The inner block closes the file before it is run: the text must be flushed, and Linux
    // refuses to execute a file still open for writing.
    std::ofstream out(script);
    // Ignored signals stay ignored across exec, and sleep does not read the "q" from its input, so
    // only a kill ends it early. Its 30 s exceed the 20 s bound below, so passing proves the kill.
    out << "#!/bin/sh\ntrap '' INT TERM\nexec sleep 30\n";
  }
  chmod(script.c_str(), 0755);
  Recorder::Timing fast;
  // Replaces the default of 45 s, which would outlast both the script and the time bound.
  fast.stop_wait = 200ms;
  Recorder& rec = Make(script, true, fast);
  rec.EnsureSessionRecordings(session_);
  ASSERT_EQ(rec.ActiveJobs(), 1);
  const auto start = std::chrono::steady_clock::now();
  rec.OnSessionEnd(session_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  SessionRecording row = Rows().at(0);
  EXPECT_EQ(row.status, "failed");
  // Killed before writing anything: there is no file to store.
  EXPECT_NE(row.error_message.find("No such file"), std::string::npos) << row.error_message;
}

TEST_F(RecorderStore, StartUpFailsWhatAPreviousProcessLeftRecording) {
  // Written straight to the store, so no job of this process holds the row, just as after a
  // restart.
  const SessionRecording left = repository::CreateSessionRecordingBound(
      store(), session_, seat_, "top", "s", kBucket, "k.mp4", std::nullopt);
  SessionRecording done = repository::CreateSessionRecordingBound(
      store(), session_, seat_, "side", "s2", kBucket, "k2.mp4", std::nullopt);
  repository::CompleteSessionRecording(store(), done.id, 10);
  // The name comes from the same function the recorder uses, built from the session, seat and role
  // that the row also holds.
  const std::string leftover = tmp_ + "/" + TempFileName(session_, seat_, "top");
  std::ofstream(leftover) << "partial";

  Recorder& rec = Make();
  // Only the row still "recording" counts; the completed one must stay untouched.
  EXPECT_EQ(rec.RecoverInterrupted(), 1);
  SessionRecording row = Row(left.id);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.error_message, "interrupted");
  EXPECT_TRUE(row.ended_at);
  EXPECT_EQ(Row(done.id).status, "completed");
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(RecorderStore, AnUploadFailureFailsTheRow) {
  go2rtc_.AddStream(Stream(seat_));
  config::RecordingConfig cfg;
  cfg.enabled = true;
  cfg.ffmpeg_path = "ffmpeg";
  cfg.stream_base_url = go2rtc_.BaseURL();
  cfg.temp_dir = tmp_;
  cfg.bucket = "orvella-recorder-no-such-bucket";
  Recorder::Timing timing;
  timing.upload_retry_pause = std::chrono::milliseconds(10);
  int retries = 0;
  // The hook refers to a local variable while the recorder lives on until TearDown, so the session
  // has to end inside the test body. A plain int is enough because the upload runs on the calling
  // thread.
  timing.before_upload_retry = [&](int) { ++retries; };
  rec_ = std::make_unique<Recorder>(store(), *s3_, false, cfg, timing);
  rec_->EnsureSessionRecordings(session_);
  rec_->OnSessionEnd(session_);
  SessionRecording row = Rows().at(0);
  EXPECT_EQ(row.status, "failed");
  EXPECT_FALSE(row.error_message.empty());
  // The hook runs before the second and the third attempt but not before the first.
  EXPECT_EQ(retries, 2);  // three attempts in all
  EXPECT_TRUE(TempEmpty());
}

// The object store refuses the first upload and takes the second: the recording is kept.
TEST_F(RecorderStore, AFailedUploadIsTriedAgain) {
  go2rtc_.AddStream(Stream(seat_));
  config::RecordingConfig cfg;
  cfg.enabled = true;
  cfg.ffmpeg_path = "ffmpeg";
  cfg.stream_base_url = go2rtc_.BaseURL();
  cfg.temp_dir = tmp_;
  // The process id keeps the name apart from those of other runs; a bucket that already existed
  // would let the first upload succeed and the retry would go untested.
  const std::string bucket = "orvella-rec-retry-" + std::to_string(getpid());
  cfg.bucket = bucket;
  Recorder::Timing timing;
  timing.upload_retry_pause = std::chrono::milliseconds(10);
  timing.before_upload_retry = [&](int) {
    // Creates the bucket between the first and second attempts. The existence check keeps a
    // further attempt from trying to create it twice.
    if (!s3_->BucketExists(bucket)) s3_->MakeBucket(bucket);
  };
  rec_ = std::make_unique<Recorder>(store(), *s3_, false, cfg, timing);
  rec_->EnsureSessionRecordings(session_);
  rec_->OnSessionEnd(session_);
  SessionRecording row = Rows().at(0);
  EXPECT_EQ(row.status, "completed") << row.error_message;
  EXPECT_GT(row.size_bytes, 0);
  EXPECT_TRUE(TempEmpty());
}

}  // namespace
}  // namespace orvella::recorder
