// AI scoring over HTTP: a finished exam submission with a main camera video is scored by the
// worker against the fake scoring service (frames cut by the real ffmpeg), its job counted by the
// task's statistics and queued again by the retry endpoint, with the exact texts of each reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/fakes/ai_scoring.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// A test-pattern video of `seconds` at 320 × 240, made with ffmpeg.
std::string ScoringTestVideo(int seconds) {
  // The process id in the name keeps test processes that run side by side from writing to the same
  // file.
  const std::string path = std::filesystem::temp_directory_path().string() + "/ai-it-" +
                           std::to_string(getpid()) + ".mp4";
  // At 5 frames a second, 15 seconds give 75 small frames. The -y option lets ffmpeg overwrite a
  // leftover file; without it, ffmpeg would not replace one unasked.
  const std::string cmd = "ffmpeg -v quiet -y -f lavfi -i testsrc=size=320x240:rate=5 -t " +
                          std::to_string(seconds) + " -pix_fmt yuv420p " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg must be installed";
  std::stringstream bytes;
  // Copies the whole file in binary mode. The unnamed stream lives until the end of this
  // statement, which is long enough for its buffer to be read.
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

// Waits (up to a minute) until `done` holds; whether it did.
bool WithinAMinute(const std::function<bool()>& done) {
  // 600 rounds with a pause of 100 ms make 60 seconds, plus whatever `done` itself takes. The
  // condition is tested before the first pause, so one that already holds costs no waiting.
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Plays an exam from the terminal's side and watches the scoring from the database. RunningExam
// writes the session and the seated terminal, UploadAndFinish hands in the video, and the server's
// worker then scores it in the background, so tests wait on the job or submission status with
// WithinAMinute. The fake service, the storage client and the video are shared by the suite; the
// rows are cleared before each test.
class AIGradingApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    // The fake has to exist first, because its address goes into the server's settings.
    ai_ = new FakeAIScoring();
    // Intervals of one second keep the waits short. The process timeout of 15 seconds is the
    // budget that the slow-service test exceeds. The base URL is given with a closing slash, which
    // the job row is later expected to keep.
    StartServer({.extra_yaml = "ai_grading:\n  enabled: true\n  base_url: \"" + ai_->BaseURL() +
                               "/\"\n  worker_interval_sec: 1\n  poll_interval_sec: 1\n"
                               "  process_timeout_sec: 15\n  submit_timeout_sec: 30\n"});
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
    // Made once for the suite. Its length decides which frames are sent: with one cut every 6
    // seconds, 15 seconds give frames at 0, 6 and 12.
    video_ = ScoringTestVideo(15);
  }
  static void TearDownTestSuite() {
    ServerSuite::TearDownTestSuite();  // the worker stops before the fake goes
    delete s3_;
    delete ai_;
  }
  void SetUp() override {
    // Rows that refer to others are listed before those they refer to, from results and jobs down
    // to labs and experiments.
    DeleteRows({"ai_grading_results", "ai_grading_jobs", "session_events", "upload_tasks",
                "submission_files", "submissions", "session_devices", "exam_candidates",
                "exam_slots", "exam_groups", "exam_tasks", "sessions", "client_devices", "seats",
                "labs", "experiments"});
    // The fake outlives a single test, so a delay set by one test would otherwise slow down the
    // next.
    ai_->SetDelay(std::chrono::milliseconds(0));
    lab_ = SeedLab(Store(), "物理考场");
  }

  // What a test needs later: the task for the statistics, the session for direct inserts, and the
  // device to act as the terminal.
  struct Exam {
    int64_t task = 0, session = 0;
    std::string device;
  };
  // A running exam session of a task's slot, its experiment scored with `exp_code`, and a
  // terminal seated in it. The AI scoring code has no editor of its own, and the terminal joins
  // the running session alone: both are written straight.
  Exam RunningExam(const std::string& seat_no, const std::string& type = "exam") {
    const int64_t exp = SeedExperiment(Store());
    // This code is what the scoring service must receive as its experiment id.
    Db().Exec("UPDATE experiments SET ai_exp_code = 'PHY-AI-1' WHERE id = $1", exp);
    Exam e;
    e.session = Db().QueryRow(
                        "INSERT INTO sessions (lab_id, session_type, status, title,"
                        " experiment_id, started_at) VALUES ($1, $2, 'running', 'x', $3,"
                        " now()) RETURNING id",
                        lab_, type, exp)[0]
                    .as<int64_t>();
    e.task = Db().QueryRow(
                     "INSERT INTO exam_tasks (name, status) VALUES ('期末实验', 'active')"
                     " RETURNING id")[0]
                 .as<int64_t>();
    const int64_t group = Db().QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id)"
                                  " VALUES ($1, $2) RETURNING id",
                                  e.task, lab_)[0]
                              .as<int64_t>();
    // The slot ties the session to the exam task. A session of another type gets none, so it
    // stands apart from the task although the task, group and candidate are still created.
    if (type == "exam") {
      Db().Exec(
          "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, session_id)"
          " VALUES ($1, $2, 1, 'a', $3)",
          e.task, group, e.session);
    }
    e.device = TerminalID("aig", seat_no);
    const int64_t seat = SeedSeat(Store(), lab_, seat_no);
    RegisterTerminal(Store(), e.device, seat);
    // An exam seat hands in with its candidate logged in.
    const int64_t candidate =
        Db().QueryRow(
                "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, student_no)"
                " VALUES ($1, $2, '考生', $3) RETURNING id",
                e.task, group, "S" + seat_no)[0]
            .as<int64_t>();
    // Seats the terminal in the running session with the candidate already verified, without going
    // through a login.
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status,"
        " verified_candidate_id) VALUES ($1, $2, $3, $4, 'running', $5)",
        e.session, e.device, seat, seat_no, candidate);
    return e;
  }

  // The terminal uploads its main camera video and finishes; the submission's ID.
  int64_t UploadAndFinish(const Exam& e) {
    const httpclient::Headers h = TerminalHeaders(e.device);
    HttpResult r = Post("/api/v1/device/upload/init",
                        {{"file_role", "video_main"}, {"content_type", "video/mp4"}}, h);
    EXPECT_EQ(r.status, 200) << r.body;
    // A copy of the reply, because `r` is overwritten below while the upload id, object key and
    // submission id are still needed.
    const json slot = r.Json();
    // The video goes to storage through the signed URL and not through the server, which learns of
    // it from the complete call that follows.
    EXPECT_TRUE(PutSigned(*s3_, slot["upload_url"], "videos", slot["object_key"],
                          slot["content_type"], video_));
    // Reports the checksum and size of the very bytes that were sent. The order is fixed: init,
    // upload, complete, then finish.
    r = Post("/api/v1/device/upload/complete",
             {{"upload_id", slot["upload_id"]},
              {"md5", crypto::Md5Hex(video_)},
              {"size_bytes", video_.size()}},
             h);
    EXPECT_EQ(r.status, 200) << r.body;
    r = Post("/api/v1/device/submissions/finish", json::object(), h);
    EXPECT_EQ(r.body, R"({"ok":true,"status":"submitted"})");
    // The submission's id was already given out by the init call, so the submission exists before
    // the terminal finishes.
    return slot["submission_id"].get<int64_t>();
  }

  // A submission that was never queued has no status in the table; it reads as 'none' here, so
  // that the text can be compared and printed.
  static std::string AIStatus(int64_t submission) {
    return Db()
        .QueryRow("SELECT COALESCE(ai_grading_status, 'none') FROM submissions WHERE id = $1",
                  submission)[0]
        .as<std::string>();
  }
  // Callers read the columns by position: 0 status, 1 attempt, 2 error message or "", 3 the
  // service's task id, 4 the service's base URL. A changed SELECT order has to be followed in the
  // tests.
  static pg::Row JobRow(int64_t submission) {
    return Db().QueryRow(
        "SELECT status, attempt, COALESCE(error_message, ''), algo_task_id, algo_base_url"
        " FROM ai_grading_jobs WHERE submission_id = $1",
        submission);
  }
  // Empty headers stand for the administrator, so a caller passes `as` just to read the counts as
  // somebody else.
  static std::string Stats(int64_t task, const httpclient::Headers& as = {}) {
    HttpResult r = Get(ItemPath("exam-tasks", task, "/ai-grading/stats"), as.empty() ? admin_ : as);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
  // Takes the id as text, so that a malformed one such as "abc" can be sent too.
  static HttpResult Retry(const std::string& id) {
    return Post("/api/v1/submissions/" + id + "/ai-grading/retry", json::object());
  }

  static inline FakeAIScoring* ai_ = nullptr;
  static inline s3::Client* s3_ = nullptr;
  static inline std::string video_;
  int64_t lab_ = 0;
};

TEST_F(AIGradingApi, AFinishedExamSubmissionIsScored) {
  const Exam e = RunningExam("01");
  // The fake keeps its record across the tests of the suite, so new submissions are counted from
  // here and not from zero.
  const size_t before = ai_->Submissions().size();
  const int64_t sub = UploadAndFinish(e);
  ASSERT_TRUE(WithinAMinute([&] { return AIStatus(sub) == "done"; })) << AIStatus(sub);

  const auto sent = ai_->Submissions();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().exp_id, "PHY-AI-1");
  // The 15-second video is cut at 0, 6 and 12 seconds; the next cut, at 18, would lie past its
  // end. The second is part of the file name, in four digits.
  EXPECT_EQ(sent.back().zip_entries,
            (std::vector<std::string>{"frames/frame_0000s.jpg", "frames/frame_0006s.jpg",
                                      "frames/frame_0012s.jpg"}));
  // The fake numbers its tasks in order of arrival: with nothing sent before, this one is
  // "task-1". The worker must then ask for the status of that same id.
  const std::string task_id = "task-" + std::to_string(before + 1);
  EXPECT_EQ(ai_->StatusQueries().back(), task_id);

  pg::Row job = JobRow(sub);
  EXPECT_EQ(job[0].as<std::string>(), "completed");
  // The attempt figure counts failures: a first success leaves it at 0, while a failed try brings
  // it to 1.
  EXPECT_EQ(job[1].as<int>(), 0);
  EXPECT_EQ(job[3].as<std::string>(), task_id);
  EXPECT_EQ(job[4].as<std::string>(), ai_->BaseURL() + "/");  // as configured
  pg::Row res = Db().QueryRow(
      "SELECT total_score, step_scores::text, rubric_scores::text, markdown_report, elapsed_sec,"
      " model_version, raw_result::text FROM ai_grading_results WHERE submission_id = $1",
      sub);
  // The total is the sum of the two steps below, 6 + 4.
  EXPECT_EQ(res[0].as<int>(), 10);
  const std::string steps = R"([{"end_sec":6,"score_awarded":6,"start_sec":0,"step_id":1},)"
                            R"({"end_sec":12,"score_awarded":4,"start_sec":6,"step_id":2}])";
  EXPECT_EQ(res[1].as<std::string>(), steps);
  // The rubric column holds the same steps as the step column.
  EXPECT_EQ(res[2].as<std::string>(), steps);
  EXPECT_EQ(res[3].as<std::string>(), "# 实验评分");
  EXPECT_EQ(res[4].as<double>(), 12.5);
  EXPECT_EQ(res[5].as<std::string>(), "service_score");
  EXPECT_EQ(json::parse(res[6].as<std::string>())["steps"].size(), 2u);

  // The one job is counted under its present state, and the total adds up the five states.
  EXPECT_EQ(Stats(e.task),
            R"({"queued":0,"preparing":0,"processing":0,"completed":1,"failed":0,"total":1})");
  // Graders include teachers.
  EXPECT_EQ(Stats(e.task, teacher_),
            R"({"queued":0,"preparing":0,"processing":0,"completed":1,"failed":0,"total":1})");

  // A retry scores it again.
  HttpResult r = Retry(std::to_string(sub));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  // Both conditions are needed. The status may still read "done" from the first scoring, and the
  // submission count goes up before the second scoring has finished.
  ASSERT_TRUE(WithinAMinute(
      [&] { return ai_->Submissions().size() == before + 2 && AIStatus(sub) == "done"; }));
  EXPECT_EQ(JobRow(sub)[0].as<std::string>(), "completed");
}

TEST_F(AIGradingApi, AFailedAttemptWaitsForTheNext) {
  const Exam e = RunningExam("02");
  // Lines up a failure as the fake's answer to a status query. It has to be set before the upload,
  // since the worker may take up the job right after the finish.
  ai_->PushStatus(200, R"({"status":"error","message":"camera dark"})");
  const int64_t sub = UploadAndFinish(e);
  ASSERT_TRUE(WithinAMinute([&] { return JobRow(sub)[1].as<int>() == 1; }));
  pg::Row job = JobRow(sub);
  // A failed attempt does not end the job: it goes back to "pending" with the service's message
  // kept, the submission reads "queued", and the statistics count it as queued and not as failed.
  EXPECT_EQ(job[0].as<std::string>(), "pending");
  EXPECT_EQ(job[2].as<std::string>(), "camera dark");
  EXPECT_EQ(AIStatus(sub), "queued");
  EXPECT_EQ(Stats(e.task),
            R"({"queued":1,"preparing":0,"processing":0,"completed":0,"failed":0,"total":1})");
}

TEST_F(AIGradingApi, TheBudgetCutsASlowService) {
  const Exam e = RunningExam("03");
  ai_->SetDelay(std::chrono::seconds(17));  // past the 15-second budget
  const int64_t sub = UploadAndFinish(e);
  // The attempt is cut off at 15 seconds, before the 17-second answer arrives, which leaves ample
  // time within the minute. A timeout counts as a failed attempt like any other and puts the
  // submission back in the queue.
  ASSERT_TRUE(WithinAMinute([&] { return JobRow(sub)[1].as<int>() == 1; }));
  EXPECT_EQ(JobRow(sub)[2].as<std::string>(), "context deadline exceeded");
  EXPECT_EQ(AIStatus(sub), "queued");
}

TEST_F(AIGradingApi, RetryRefusals) {
  // A malformed id is answered just like an unknown one, and with 400 rather than 404.
  const struct {
    std::string id;
    std::string body;
  } rows[] = {
      {"999999", R"({"error":"not found"})"},
      {"abc", R"({"error":"not found"})"},
  };
  for (const auto& row : rows) {
    HttpResult r = Retry(row.id);
    EXPECT_EQ(r.status, 400) << row.id;
    EXPECT_EQ(r.body, row.body) << row.id;
  }
  // A lesson's submission does not qualify.
  const Exam lesson = RunningExam("04", "lesson");
  // Inserted directly, so the lesson has a submission to name without any upload. The refusal is
  // then about the type of session and not about a missing row.
  const int64_t sub = Db().QueryRow(
                              "INSERT INTO submissions (session_id, device_id) VALUES"
                              " ($1, $2) RETURNING id",
                              lesson.session, lesson.device)[0]
                          .as<int64_t>();
  HttpResult r = Retry(std::to_string(sub));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"cannot enqueue: not_exam_session"})");
  // Teachers may read the counts but not queue.
  r = Post("/api/v1/submissions/" + std::to_string(sub) + "/ai-grading/retry", json::object(),
           teacher_);
  // The same submission was refused with 400 for the administrator. A teacher gets 403, so the
  // permission is checked before the submission is judged.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, R"({"error":"permission denied"})");
  // A malformed or unknown task has nothing to count.
  HttpResult s = Get("/api/v1/exam-tasks/x1/ai-grading/stats");
  EXPECT_EQ(s.body,
            R"({"queued":0,"preparing":0,"processing":0,"completed":0,"failed":0,"total":0})");
}

// AI scoring switched off: nothing is queued and the retry says so.
class AIGradingOff : public ServerSuite {};

// This suite adds no settings of its own, so its server runs without the ai_grading section that
// AIGradingApi supplies. The 503 tells a service that is switched off from the 400 given for a
// submission that does not qualify.
TEST_F(AIGradingOff, RetryIsNotConfigured) {
  HttpResult r = Post("/api/v1/submissions/1/ai-grading/retry", json::object());
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"error":"ai grading not configured"})");
}

}  // namespace
}  // namespace orvella::testing
