// Runs against the local PostgreSQL and S3 server of the test suite.
#include "internal/services/ops/retention/recording_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/media/recording.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::retention {
namespace {

using std::chrono::hours;

// Two buckets make it visible whether a pass uses the row's own bucket or the configured one.
constexpr char kBucket[] = "orvella-retention-videos";
constexpr char kOtherBucket[] = "orvella-retention-other";

// Fixture with one S3 client for the whole suite, and a new session, key prefix and message list
// for each test. Settings() points the pass at these, and Row() and Put() create the database and
// object halves of a recording separately, so a test can leave either one out.
class RecordingRetention : public testing::StoreSuite {
 public:
  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    s3::Config cfg = testing::TestS3Config();
    s3_ = new s3::Client(cfg);
    for (const char* b : {kBucket, kOtherBucket}) {
      ASSERT_TRUE(testing::EnsureBucket(*s3_, b));
    }
  }
  // Takes things down in the reverse order of SetUpTestSuite, so the client goes before the base
  // suite's resources.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    StoreSuite::TearDownTestSuite();
  }

 protected:
  RecordingRetention() : StoreSuite({"session_recordings", "sessions"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    session_ =
        pool().QueryRow("INSERT INTO sessions (lab_id) VALUES (1) RETURNING id")[0].as<int64_t>();
    // Keys of this test run only, so parallel runs never share objects.
    prefix_ = "rec/" +
              std::to_string(db().Pool().QueryRow("SELECT txid_current()")[0].as<int64_t>()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    logs_.clear();
  }

  // The log callback holds this fixture's address and appends without a lock, so it suits passes
  // run on the test's own thread. A test that starts the task replaces it.
  RecordingCleanup Settings(int64_t days = 30) {
    return RecordingCleanup{.store = store(),
                            .minio = *s3_,
                            .bucket = kBucket,
                            .retention_days = days,
                            .log = [this](const std::string& line) { logs_.push_back(line); }};
  }
  // A row as the recorder leaves it, ended `age_days` ago (none: still open).
  int64_t Row(const std::string& status, std::optional<int> age_days, const std::string& bucket,
              const std::string& key, bool seat = true) const {
    // A missing age is sent as NULL, and now() minus a NULL interval is NULL, so ended_at stays
    // empty for such rows.
    return pool()
        .QueryRow(
            "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key,"
            " status, ended_at) VALUES ($1, $2, $3, $4, $5, $6,"
            " now() - $7::int * interval '1 day') RETURNING id",
            session_, seat ? std::optional<int64_t>(7) : std::nullopt,
            seat ? "top" : "teacher_screen", bucket, key, status, age_days)[0]
        .as<int64_t>();
  }
  // Uploads a tiny object and returns its full key, prefix included, ready to be stored in a row.
  std::string Put(const char* bucket, const std::string& name) const {
    const std::string key = prefix_ + name;
    s3_->PutObject(bucket, key, "mp4");
    return key;
  }
  static bool Exists(const char* bucket, const std::string& key) {
    try {
      s3_->StatObject(bucket, key);
      return true;
    } catch (const s3::Error& e) {
      // Only "not found" means the object is gone. Other errors are passed on, so an unreachable
      // server cannot look like a successful removal.
      if (e.NotFound()) return false;
      throw;
    }
  }
  static bool RowExists(int64_t id) {
    return pool()
               .QueryRow("SELECT count(*) FROM session_recordings WHERE id = $1", id)[0]
               .as<int64_t>() == 1;
  }

  static inline s3::Client* s3_ = nullptr;
  int64_t session_ = 0;
  std::string prefix_;
  std::vector<std::string> logs_;
};

// One pass over rows on both sides of each condition: age, status, an end time, a bucket and a
// key.
TEST_F(RecordingRetention, DeletesExpiredCompletedRecordingsWithTheirObjects) {
  const std::string seat_key = Put(kOtherBucket, "seat.mp4");
  const std::string teacher_key = Put(kBucket, "teacher.mp4");
  const std::string fallback_key = Put(kBucket, "nobucket.mp4");
  const std::string young_key = Put(kBucket, "young.mp4");

  // 31 days lies just past the limit of 30, and the "young" row below, at 29, just inside it.
  const int64_t seat = Row("completed", 31, kOtherBucket, seat_key);
  const int64_t teacher = Row("completed", 45, kBucket, teacher_key, false);
  const int64_t fallback = Row("completed", 60, "", fallback_key);  // configured bucket
  const int64_t no_key = Row("completed", 60, kBucket, "");         // only the row goes
  // No object was ever put under this key, yet the row must still go.
  const int64_t missing_object = Row("completed", 60, kBucket, prefix_ + "gone.mp4");
  struct Kept {
    const char* what;
    int64_t id;
  };
  // The two rows aged 900 days show that age alone is not enough: the status must be "completed"
  // too.
  const std::vector<Kept> kept = {
      {"young", Row("completed", 29, kBucket, young_key)},
      {"never ended", Row("completed", std::nullopt, kBucket, "k")},
      {"failed", Row("failed", 900, kBucket, "k")},
      {"still recording", Row("recording", std::nullopt, kBucket, "k")},
      {"left recording with an end", Row("recording", 900, kBucket, "k")},
  };

  Settings().Run();

  for (int64_t id : {seat, teacher, fallback, no_key, missing_object})
    EXPECT_FALSE(RowExists(id)) << id;
  for (const Kept& k : kept) EXPECT_TRUE(RowExists(k.id)) << k.what;
  EXPECT_FALSE(Exists(kOtherBucket, seat_key));
  EXPECT_FALSE(Exists(kBucket, teacher_key));
  EXPECT_FALSE(Exists(kBucket, fallback_key));
  // The object of a kept row must survive as well, not just the row.
  EXPECT_TRUE(Exists(kBucket, young_key));
  // The count is of rows, so the ones without a key or without an object are included in the five.
  EXPECT_EQ(logs_, (std::vector<std::string>{
                       "recording cleanup: removed 5 recordings older than 30 days"}));

  // Nothing expired is left: the next pass is silent.
  logs_.clear();
  Settings().Run();
  EXPECT_TRUE(logs_.empty());
  EXPECT_EQ(Count("session_recordings"), static_cast<int64_t>(kept.size()));
}

// 1200 rows need three passes of 500, 500 and 200. They have no object key, so the object store
// plays no part.
TEST_F(RecordingRetention, TakesFiveHundredRowsAPassLowestIdsFirst) {
  pool().Exec(
      "INSERT INTO session_recordings (session_id, role, status, ended_at)"
      " SELECT $1, 'top', 'completed', now() - interval '40 days' FROM generate_series(1, 1200)",
      session_);
  const int64_t lowest = pool().QueryRow("SELECT min(id) FROM session_recordings")[0].as<int64_t>();

  const RecordingCleanup s = Settings();
  s.Run();
  EXPECT_EQ(Count("session_recordings"), 700);
  // The rows come from one insert and their ids are expected to be consecutive, so removing the
  // 500 lowest moves the minimum up by exactly 500.
  EXPECT_EQ(pool().QueryRow("SELECT min(id) FROM session_recordings")[0].as<int64_t>(),
            lowest + 500);
  s.Run();
  s.Run();
  EXPECT_EQ(Count("session_recordings"), 0);
  EXPECT_EQ(logs_, (std::vector<std::string>{
                       "recording cleanup: removed 500 recordings older than 30 days",
                       "recording cleanup: removed 500 recordings older than 30 days",
                       "recording cleanup: removed 200 recordings older than 30 days"}));
}

TEST_F(RecordingRetention, CountsTheCutoffInCalendarDaysFromNow) {
  const int64_t id = Row("completed", 3, kBucket, "");
  RecordingCleanup s = Settings(7);
  // The row is three days old and the limit is seven, so the first pass keeps it and logs nothing.
  s.Run();
  EXPECT_TRUE(RowExists(id));
  // Five days later the row is eight days old.
  s.now = [] { return std::chrono::system_clock::now() + hours(24 * 5); };
  s.Run();
  EXPECT_FALSE(RowExists(id));
  EXPECT_EQ(logs_, (std::vector<std::string>{
                       "recording cleanup: removed 1 recordings older than 7 days"}));
}

// The row is old enough to be deleted under the default settings, so its survival shows that the
// switch works, both in a direct pass and when starting the task.
TEST_F(RecordingRetention, DoesNothingWhenRetentionIsOff) {
  const int64_t id = Row("completed", 400, kBucket, "");
  struct Case {
    const char* what;
    RecordingCleanup s;
  };
  for (const Case& c : {Case{"0 days", Settings(0)}, Case{"-1 days", Settings(-1)}}) {
    c.s.Run();
    EXPECT_TRUE(RowExists(id)) << c.what;
    EXPECT_EQ(StartRecordingCleanup(c.s, hours(1)), nullptr) << c.what;
  }
  // Here retention is on, and the zero interval alone prevents the start.
  EXPECT_EQ(StartRecordingCleanup(Settings(), std::chrono::seconds(0)), nullptr);
  EXPECT_TRUE(RowExists(id));
  EXPECT_TRUE(logs_.empty());
}

TEST_F(RecordingRetention, ReportsAFailedListingAndEndsThePass) {
  Row("completed", 400, kBucket, "");
  // With the table renamed, the listing query fails. The name is put back before the assertions,
  // so a failed one cannot leave the table missing for later tests.
  pool().Exec("ALTER TABLE session_recordings RENAME TO session_recordings_away");
  Settings().Run();
  pool().Exec("ALTER TABLE session_recordings_away RENAME TO session_recordings");
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_EQ(logs_[0].rfind("recording cleanup: list failed: ", 0), 0u) << logs_[0];
  // The database's own error text names the missing table, which shows that it reaches the
  // message.
  EXPECT_NE(logs_[0].find("session_recordings"), std::string::npos) << logs_[0];
  EXPECT_EQ(Count("session_recordings"), 1);
}

// The held row is inserted first and so has the lower id. As listing goes by lowest id, the loop
// meets the failure before it reaches the row that must still be deleted.
TEST_F(RecordingRetention, ReportsAFailedDeletionAndGoesOn) {
  const int64_t stuck = Row("completed", 400, kBucket, "");
  const int64_t next = Row("completed", 400, kBucket, "");
  pool().Exec(
      "CREATE FUNCTION refuse_recording_delete() RETURNS trigger LANGUAGE plpgsql AS"
      " $$BEGIN RAISE EXCEPTION 'row is held'; END$$");
  // The WHEN clause limits the trigger to the one row; deletes of other rows pass as usual.
  pool().Exec(
      "CREATE TRIGGER hold BEFORE DELETE ON session_recordings FOR EACH ROW"
      " WHEN (OLD.id = " +
      std::to_string(stuck) + ") EXECUTE FUNCTION refuse_recording_delete()");
  Settings().Run();
  // The trigger has to go before the function it depends on, and both before the assertions, which
  // may end the test early.
  pool().Exec("DROP TRIGGER hold ON session_recordings");
  pool().Exec("DROP FUNCTION refuse_recording_delete()");
  EXPECT_TRUE(RowExists(stuck));
  EXPECT_FALSE(RowExists(next));
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[0].rfind("recording cleanup: delete id=" + std::to_string(stuck) + ": ", 0), 0u)
      << logs_[0];
  EXPECT_NE(logs_[0].find("row is held"), std::string::npos) << logs_[0];
  // The count is of the rows listed, deleted or not.
  EXPECT_EQ(logs_[1], "recording cleanup: removed 2 recordings older than 30 days");
}

TEST_F(RecordingRetention, StartedTaskRunsAPassAtOnceAndStops) {
  const int64_t id = Row("completed", 400, kBucket, "");
  RecordingCleanup s = Settings();
  // The callback runs on the task's thread, so the counter needs a lock. These variables are
  // declared before the task and therefore outlive it, even when an assertion leaves the test
  // early.
  std::mutex mu;
  std::condition_variable cv;
  int lines = 0;
  s.log = [&](const std::string&) {
    std::lock_guard<std::mutex> lk(mu);
    ++lines;
    cv.notify_all();
  };
  // With a day between ticks, only the pass made at the start can produce the awaited line.
  std::unique_ptr<jobticker::ThreadTicker> task = StartRecordingCleanup(s, hours(24));
  ASSERT_NE(task, nullptr);
  {
    std::unique_lock<std::mutex> lk(mu);
    // The summary line is logged after the deletions, so once it arrives the row has already been
    // dealt with. The 20 seconds only bound the wait if no line comes.
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return lines == 1; }));
  }
  task->Stop();  // returns without waiting for the next tick
  task.reset();
  EXPECT_FALSE(RowExists(id));
}

TEST(RetentionCutoff, MovesBackWholeDaysKeepingTheTimeOfDay) {
  const auto now = std::chrono::system_clock::now();
  const auto cut = RetentionCutoff(now, 30);
  // 30 days are 43200 minutes; a clock change may add or take away up to an hour.
  const auto diff = std::chrono::duration_cast<std::chrono::minutes>(now - cut);
  // 30 days, give or take a change of daylight saving time in between.
  EXPECT_LE(std::abs(diff.count() - 30 * 24 * 60), 60);
  // A zero remainder shows that seconds and fractions survived the trip through calendar time.
  // Half-hour steps also admit zones whose clock change is only 30 minutes.
  EXPECT_EQ((now - cut) % std::chrono::minutes(30), std::chrono::system_clock::duration::zero());
  EXPECT_EQ(RetentionCutoff(now, 0), now);
}

}  // namespace
}  // namespace orvella::retention
