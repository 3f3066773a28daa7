/*
 * Drives the scoring worker from a queued job to its stored outcome, using the suite's database
 * and object store, a real ffmpeg and a fake scoring service. The fixture writes the rows a
 * submission finish would leave and builds workers from one configuration, which a test may alter
 * before the run. Most tests call Tick themselves, so a job is over when the call returns and no
 * timing is involved. The outcome is read back from the job row, the submissions the fake recorded
 * and the working directory.
 */
#include "internal/services/grading/aiscoring/worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/fakes/ai_scoring.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::aigradingworker {
namespace {

namespace fs = std::filesystem;

// Jobs of submissions whose video is in the object store; rows written with SQL, as the
// submission finish leaves them.
class AIGradingWorker : public testing::StoreSuite {
 protected:
  AIGradingWorker()
      : StoreSuite({"ai_grading_results", "ai_grading_jobs", "submission_files", "submissions",
                    "exam_slots", "exam_groups", "exam_tasks", "sessions", "experiments", "labs"}) {
  }

  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    // One client serves the whole suite. It has to exist before the bucket is ensured and before
    // MakeWorker, which dereferences it.
    s3_ = new s3::Client(testing::TestS3Config());
    ASSERT_TRUE(testing::EnsureBucket(*s3_, "videos"));
  }
  static void TearDownTestSuite() {
    delete s3_;
    StoreSuite::TearDownTestSuite();
  }
  void SetUp() override {
    StoreSuite::SetUp();
    // The process ID keeps test processes that run side by side out of each other's files; tests
    // within one process reuse the path, since TearDown removes it.
    dir_ = fs::temp_directory_path() / ("ai-worker-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    cfg_.enabled = true;
    cfg_.base_url = ai_.BaseURL();
    cfg_.poll_interval_sec = 1;
    cfg_.process_timeout_sec = 20;
    cfg_.submit_timeout_sec = 5;
    cfg_.max_retries = 3;
    cfg_.frame_interval_sec = 6;
    // A directory below dir_, so the checks that no working files remain do not trip over the
    // stuck-ffmpeg script, which lies in dir_ itself.
    cfg_.temp_dir = (dir_ / "work").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A queued job of an exam submission; its video stored when `video` is not empty.
  int64_t QueuedSubmission(const std::string& video) {
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    // The scoring code set here is what the fake service must receive as exp_id.
    const int64_t exp = pool()
                            .QueryRow(
                                "INSERT INTO experiments (name, ai_exp_code) VALUES"
                                " ('E', 'CHEM-2') RETURNING id")[0]
                            .as<int64_t>();
    const int64_t session = pool()
                                .QueryRow(
                                    "INSERT INTO sessions (session_type, status, title,"
                                    " lab_id, experiment_id) VALUES ('exam', 'finished',"
                                    " 'S', $1, $2) RETURNING id",
                                    lab, exp)[0]
                                .as<int64_t>();
    const int64_t task =
        pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id")[0].as<int64_t>();
    const int64_t group = pool()
                              .QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES"
                                  " ($1, $2) RETURNING id",
                                  task, lab)[0]
                              .as<int64_t>();
    pool().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3)",
        task, group, session);
    const int64_t sub = pool()
                            .QueryRow(
                                "INSERT INTO submissions (session_id, device_id, status)"
                                " VALUES ($1, 'dev', 'submitted') RETURNING id",
                                session)[0]
                            .as<int64_t>();
    // With an empty video the submission_files row is left out as well as the object, so the
    // worker finds no video to download.
    if (!video.empty()) {
      const std::string key = "ai-worker-test/" + std::to_string(sub) + ".mp4";
      s3_->PutObject("videos", key, video);
      // Waits for the object to be visible before the job is queued, so a tick cannot fail on a
      // video still on its way.
      EXPECT_TRUE(testing::AwaitObject(*s3_, "videos", key));
      pool().Exec(
          "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
          " VALUES ($1, 'video_main', 'videos', $2)",
          sub, key);
    }
    repository::EnqueueAIGradingJob(store(), sub, cfg_.base_url, 3);
    return sub;
  }
  static std::string Video() {
    // Encoded once per process and then shared, as running ffmpeg for each test would be slow.
    static const std::string bytes = [] {
      const std::string path = fs::temp_directory_path().string() + "/ai-worker-v-" +
                               std::to_string(::getpid()) + ".mp4";
      // The length works together with frame_interval_sec: from 13 seconds at one frame every 6,
      // the scoring test expects frames at 0 and 6 seconds and none at 12. Changing either number
      // can change that list.
      const std::string cmd =
          "ffmpeg -v quiet -y -f lavfi -i testsrc=size=320x240:rate=5 -t 13 -pix_fmt yuv420p " +
          path;
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      std::ifstream in(path, std::ios::binary);
      std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      fs::remove(path);
      return b;
    }();
    return bytes;
  }
  std::string StuckFfmpeg() {
    // Stands in for an ffmpeg that never finishes in time. With exec the sleep takes over the
    // shell's process, so killing that process ends the sleep too and leaves no child behind.
    const fs::path p = dir_ / "stuck-ffmpeg";
    std::ofstream(p) << "#!/bin/sh\nexec sleep 30\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  static std::pair<std::string, std::string> Job(int64_t sub) {
    // Joins status and attempt count into one text such as "pending/1", so a single comparison
    // checks both; a null error reads as empty.
    pg::Row r = pool().QueryRow(
        "SELECT status || '/' || attempt, COALESCE(error_message, '') FROM ai_grading_jobs"
        " WHERE submission_id = $1",
        sub);
    return {r[0].as<std::string>(), r[1].as<std::string>()};
  }
  // The configuration is copied, so a test may change w.cfg without touching later workers. The
  // stop pointer stays null unless a test sets it.
  Worker MakeWorker() const { return Worker{.store = store(), .minio = *s3_, .cfg = cfg_}; }

  static inline s3::Client* s3_ = nullptr;
  testing::FakeAIScoring ai_;
  config::AIGradingConfig cfg_;
  fs::path dir_;
};

TEST_F(AIGradingWorker, TheQueueAndTheWorkerAreOnOnlyWithABaseURL) {
  // The rows cover the switch without a URL, the URL without the switch, and retry counts of 0 and
  // -2, which both fall back to the default of 3.
  const struct {
    bool enabled;
    std::string base_url;
    int64_t max_retries;
    bool want_on;
    int want_retries;
  } rows[] = {
      {true, "http://ai", 5, true, 5},
      {true, "", 5, false, 5},
      {false, "http://ai", 0, false, 3},
      {true, "http://ai", -2, true, 3},
  };
  for (const auto& row : rows) {
    config::AIGradingConfig cfg;
    cfg.enabled = row.enabled;
    cfg.base_url = row.base_url;
    cfg.max_retries = row.max_retries;
    ConfigAdapter a(store(), cfg);
    EXPECT_EQ(a.Enabled(), row.want_on) << row.base_url;
    EXPECT_EQ(a.BaseURL(), row.base_url);
    EXPECT_EQ(a.MaxRetries(), row.want_retries);
    // Nothing starts without the switch and a base URL.
    Worker w{.store = store(), .minio = *s3_, .cfg = cfg};
    // The first tick comes one interval after the start, so with an hour no job is run. The
    // temporary task is destroyed at the end of this statement, which stops its thread.
    const bool starts = Start(w, std::chrono::hours(1)) != nullptr;
    EXPECT_EQ(starts, row.want_on) << row.base_url;
  }
}

TEST_F(AIGradingWorker, ScoresAJobAndLeavesNoWorkingFiles) {
  const int64_t sub = QueuedSubmission(Video());
  const std::vector<int64_t> done = MakeWorker().Tick();
  EXPECT_EQ(done.size(), 1u);
  // A success leaves the attempt count at 0; only failures raise it.
  EXPECT_EQ(Job(sub).first, "completed/0");
  ASSERT_EQ(ai_.Submissions().size(), 1u);
  EXPECT_EQ(ai_.Submissions()[0].exp_id, "CHEM-2");
  EXPECT_EQ(ai_.Submissions()[0].zip_entries,
            (std::vector<std::string>{"frames/frame_0000s.jpg", "frames/frame_0006s.jpg"}));
  EXPECT_EQ(repository::GetAIGradingResult(store(), sub)->total_score, 10);
  EXPECT_TRUE(fs::is_empty(cfg_.temp_dir));
  EXPECT_TRUE(MakeWorker().Tick().empty());  // nothing left to claim
}

TEST_F(AIGradingWorker, EachFailureBecomesTheJobsError) {
  const struct {
    std::string name;
    bool video, stuck;
    std::string submit_reply;
    std::string want_error;
  } rows[] = {
      {"no video file", false, false, "", "not found"},
      {"submission refused", true, false, R"({"status":"queued"})",
       R"(unexpected submit response: {"status":"queued"})"},
      // ffmpeg runs under the job's budget and is killed when it is over.
      {"ffmpeg past the budget", true, true, "", "context deadline exceeded"},
  };
  for (const auto& row : rows) {
    const int64_t sub = QueuedSubmission(row.video ? Video() : "");
    // The reply has HTTP status 200, so the failure has to come from its body, which the error
    // then quotes.
    if (!row.submit_reply.empty()) ai_.PushSubmit(200, row.submit_reply);
    Worker w = MakeWorker();
    if (row.stuck) {
      w.cfg.ffmpeg_path = StuckFfmpeg();
      w.cfg.process_timeout_sec = 1;
    }
    // A failed job is still returned as processed. The previous row's job is waiting out its 60
    // second retry delay, so each tick finds only the new one.
    EXPECT_EQ(w.Tick().size(), 1u) << row.name;
    EXPECT_EQ(Job(sub), (std::pair<std::string, std::string>{"pending/1", row.want_error}))
        << row.name;
    EXPECT_TRUE(fs::is_empty(cfg_.temp_dir)) << row.name;
  }
}

TEST_F(AIGradingWorker, AStopLeavesTheJobInFlight) {
  const int64_t sub = QueuedSubmission(Video());
  aigrading::StopSignal stop;
  Worker w = MakeWorker();
  w.cfg.ffmpeg_path = StuckFfmpeg();
  w.stop = &stop;
  std::thread stopper([&] {
    // Stops only once the row shows the claim, so a job under way is cut rather than a tick that
    // has not begun.
    while (Job(sub).first != "preparing/0")
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.Stop();
  });
  w.Tick();
  stopper.join();
  // The script sleeps 30 seconds against a budget of 20, so without the stop this would end as a
  // failed attempt, "pending/1".
  EXPECT_EQ(Job(sub).first, "preparing/0");  // recovered by a later claim once its budget is over
}

}  // namespace
}  // namespace orvella::aigradingworker
