/*
 * Checks the scoring client, its polling loop and its result parser against exact replies and
 * error texts. The fixture gives each test a fake service, a temporary folder and a 20 second
 * budget. A test queues replies on the fake, calls the client, then reads back what the fake
 * recorded, so replies must be pushed before the call that should receive them. Once the queue is
 * empty, the fake answers a status request with "completed". The span and parser tests at the end
 * need neither service nor folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pkg/aigrading/aigrading.h"
#include "tests/fakes/ai_scoring.h"

namespace orvella::aigrading {
namespace {

namespace fs = std::filesystem;

// Turns a throw into its message so that table rows can compare plain strings. "" means that
// nothing was thrown; an exception not derived from std::exception passes through.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A small archive of two frames, written the way the worker writes it.
std::string MakeArchive(const fs::path& dir) {
  fs::create_directories(dir / "frames");
  // The later frame is written first, so a test that sees the entries sorted knows the order came
  // from ZipFramesDir and not from creation.
  std::ofstream(dir / "frames" / "frame_0006s.jpg") << "b";
  std::ofstream(dir / "frames" / "frame_0000s.jpg") << "a";
  const std::string zip = (dir / "upload.zip").string();
  ZipFramesDir((dir / "frames").string(), zip);
  return zip;
}

class AIScoringClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test runs that share the temporary folder apart.
    dir_ = fs::temp_directory_path() /
           ("ai-client-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  testing::FakeAIScoring ai_;
  fs::path dir_;
  // GoogleTest builds a new fixture for each test, so the 20 seconds start afresh and one slow
  // test takes no time from the next.
  Budget budget_ = Budget::For(std::chrono::seconds(20));
};

TEST_F(AIScoringClient, SubmitsTheFormAndTheArchive) {
  // Trailing slashes of the address go: one slash before "api".
  Client client(" " + ai_.BaseURL() + "/// ", 5);
  EXPECT_EQ(client.base_url(), ai_.BaseURL());
  const SubmitResponse r = client.SubmitScore(budget_, "PHY-07", MakeArchive(dir_));
  EXPECT_EQ(r.status, "submitted");
  EXPECT_EQ(r.task_id, "task-1");
  // ASSERT, not EXPECT: the element read next would not exist if nothing had been submitted.
  ASSERT_EQ(ai_.Submissions().size(), 1u);
  const auto s = ai_.Submissions()[0];
  EXPECT_TRUE(s.content_type.starts_with("multipart/form-data; boundary=")) << s.content_type;
  ASSERT_EQ(s.parts.size(), 2u);
  EXPECT_EQ(s.parts[0].name, "exp_id");
  EXPECT_EQ(s.parts[0].data, "PHY-07");
  EXPECT_EQ(s.parts[1].name, "zip_file");
  EXPECT_EQ(s.parts[1].filename, "upload.zip");
  EXPECT_EQ(s.parts[1].content_type, "application/octet-stream");
  EXPECT_EQ(s.zip_entries,
            (std::vector<std::string>{"frames/frame_0000s.jpg", "frames/frame_0006s.jpg"}));
}

TEST_F(AIScoringClient, RefusesSubmitReplies) {
  const std::string zip = MakeArchive(dir_);
  const struct {
    int status;
    std::string body, want;
  } rows[] = {
      {200, R"({"status":"queued","task_id":"t1"})",
       R"(unexpected submit response: {"status":"queued","task_id":"t1"})"},
      {200, R"({"status":"submitted","task_id":""})",
       R"(unexpected submit response: {"status":"submitted","task_id":""})"},
      {503, "  busy \n", "submit score failed: busy"},
  };
  Client client(ai_.BaseURL(), 5);
  for (const auto& row : rows) {
    ai_.PushSubmit(row.status, row.body);
    EXPECT_EQ(ErrorOf([&] { client.SubmitScore(budget_, "X", zip); }), row.want) << row.body;
  }
  // Nothing is left of this address after trimming the spaces and the slash, so the call must fail
  // with a configuration error. The client is built inside the lambda, so a throw from either step
  // would be caught.
  EXPECT_EQ(ErrorOf([&] { Client("  /", 5).SubmitScore(budget_, "X", zip); }),
            "ai scoring base URL not configured");
}

TEST_F(AIScoringClient, EncodesTheTaskIDAsAQueryValue) {
  Client client(ai_.BaseURL(), 5);
  // Left raw, "&" would start another parameter and "#" would end the query. The fake must get
  // back the identical id, including the two-byte "é".
  const std::string id = "a&b=c d/é?#";
  const TaskStatusResponse st = client.GetTaskStatus(budget_, id);
  EXPECT_EQ(st.status, "completed");
  ASSERT_EQ(ai_.StatusQueries().size(), 1u);
  EXPECT_EQ(ai_.StatusQueries()[0], id);
  // The search starts at index 25, so the "?" that opens the query is not counted, while an
  // unescaped character of the id after it would be found.
  EXPECT_EQ(ai_.StatusTargets()[0].find_first_of("& #?", 25), std::string::npos)
      << ai_.StatusTargets()[0];
}

TEST_F(AIScoringClient, PollsUntilTheTaskEnds) {
  Client client(ai_.BaseURL(), 5);
  // The first row queues two unfinished replies and expects three requests: the third gets the
  // fake's own "completed". The other rows end on their first reply, so one request shows that an
  // error is not retried.
  const struct {
    std::vector<testing::FakeAIScoring::Reply> replies;
    std::string want_error;  // "" when the poll ends "completed"
    size_t want_requests;
  } rows[] = {
      {{{200, R"({"status":"pending"})"}, {200, R"({"status":"processing"})"}}, "", 3},
      {{{404, R"({"error":"gone"})"}}, "task not found: T-9", 1},
      {{{200, R"({"status":"error","message":"camera dark"})"}}, "camera dark", 1},
      {{{200, R"({"status":"error"})"}}, "algorithm task failed", 1},
      {{{200, R"({"status":"cancelled"})"}}, "unknown task status: cancelled", 1},
      {{{500, " boom "}}, "task status failed: boom", 1},
  };
  // The fake's list of queries grows across the rows; subtracting the count seen before gives the
  // requests of this row alone.
  size_t seen = 0;
  for (const auto& row : rows) {
    for (const auto& r : row.replies) ai_.PushStatus(r.status, r.body);
    std::string err = ErrorOf([&] {
      const TaskStatusResponse st =
          PollTaskStatus(budget_, client, "T-9", std::chrono::seconds(1), std::chrono::seconds(30));
      // Reached only when the poll returns. For a row that should fail, the comparison of `err`
      // with the wanted text catches a poll that wrongly succeeds.
      EXPECT_EQ(st.status, "completed");
    });
    EXPECT_EQ(err, row.want_error);
    EXPECT_EQ(ai_.StatusQueries().size() - seen, row.want_requests) << row.want_error;
    seen = ai_.StatusQueries().size();
  }
}

TEST_F(AIScoringClient, PollEndsWithItsLimitOrTheBudget) {
  Client client(ai_.BaseURL(), 5);
  // One pending reply keeps the task open, and a limit equal to the interval leaves no time for
  // another round.
  ai_.PushStatus(200, R"({"status":"pending"})");
  EXPECT_EQ(ErrorOf([&] {
              PollTaskStatus(budget_, client, "T", std::chrono::seconds(1),
                             std::chrono::seconds(1));
            }),
            "poll timeout after 1s");
  // A slow service and a short budget: the request is cut at the budget's end.
  ai_.SetDelay(std::chrono::milliseconds(1500));
  // Made after the delay is set, because its 300 ms start running here. The reply takes 1500 ms,
  // so the budget ends while the request is still open, far from the 60 second poll limit.
  const Budget short_budget = Budget::For(std::chrono::milliseconds(300));
  EXPECT_EQ(ErrorOf([&] {
              PollTaskStatus(short_budget, client, "T", std::chrono::seconds(1),
                             std::chrono::seconds(60));
            }),
            "context deadline exceeded");
}

TEST_F(AIScoringClient, StopEndsTheWaitBetweenPolls) {
  Client client(ai_.BaseURL(), 5);
  for (int i = 0; i < 5; ++i) ai_.PushStatus(200, R"({"status":"pending"})");
  StopSignal stop;
  // Waits for the first recorded request before stopping, so the stop arrives once polling has
  // begun. With 60 seconds between polls, a wait that ignored the signal would show a different
  // error or a very long test.
  std::thread stopper([&] {
    while (ai_.StatusQueries().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.Stop();
  });
  // The budget holds a pointer to `stop`, which therefore has to outlive the poll.
  const Budget budget{std::chrono::steady_clock::now() + std::chrono::seconds(60), &stop};
  EXPECT_EQ(ErrorOf([&] {
              PollTaskStatus(budget, client, "T", std::chrono::seconds(60),
                             std::chrono::seconds(600));
            }),
            "context canceled");
  // Destroying a thread that is still joinable ends the program, and the thread uses `stop` and
  // the fixture's fake.
  stopper.join();
}

TEST(AIScoringSpan, WritesHoursMinutesSeconds) {
  // Leading zero units are dropped but those after the first are kept: 3600 gives "1h0m0s", and
  // 3725 = 3600 + 2 * 60 + 5 gives "1h2m5s".
  const struct {
    int64_t secs;
    std::string want;
  } rows[] = {{900, "15m0s"}, {45, "45s"}, {0, "0s"}, {3600, "1h0m0s"}, {3725, "1h2m5s"}};
  for (const auto& row : rows) EXPECT_EQ(FormatSpan(std::chrono::seconds(row.secs)), row.want);
}

TEST(AIScoringResult, DerivesTheTotalAndTheStepList) {
  // Only whole-number scores count: 3, null and 4 give 7, while 2.5 and 3 give 3, so 2.5 adds
  // nothing instead of being cut to 2. A score written 5.0 counts as 5. The step list comes back
  // with its keys sorted.
  const struct {
    std::string result;
    std::optional<int64_t> total;
    std::string steps;
    std::string error;
  } rows[] = {
      {R"({"steps":[{"step_id":1,"score_awarded":3},{"step_id":2,"score_awarded":null},{"step_id":"c","score_awarded":4}]})",
       7,
       R"([{"score_awarded":3,"step_id":1},{"score_awarded":null,"step_id":2},{"score_awarded":4,"step_id":"c"}])",
       ""},
      {R"({"steps":[{"score_awarded":2.5},{"score_awarded":3}]})", 3,
       R"([{"score_awarded":2.5},{"score_awarded":3}])", ""},
      {R"({"steps":[{"score_awarded":2.5}]})", 0, R"([{"score_awarded":2.5}])", ""},
      {R"({"steps":[{"score_awarded":5.0,"end_sec":12}]})", 5,
       R"([{"end_sec":12,"score_awarded":5}])", ""},
      {R"({"steps":[{"score_awarded":"9"},{"score_awarded":true},{"score_awarded":1}]})", 1, "",
       ""},
      {"", std::nullopt, "", "empty algorithm result"},
      {"null", std::nullopt, "", "could not derive total score from algorithm result"},
      {R"({"markdown_report":"x"})", std::nullopt, "",
       "could not derive total score from algorithm result"},
      {R"({"steps":[{"step_id":1}]})", std::nullopt, "",
       "could not derive total score from algorithm result"},
      {R"({"steps":{"a":1}})", std::nullopt, "",
       "could not derive total score from algorithm result"},
      {R"("text")", std::nullopt, "", "cannot decode string into an object"},
      {"[1]", std::nullopt, "", "cannot decode array into an object"},
  };
  for (const auto& row : rows) {
    TaskStatusResponse st;
    st.status = "completed";
    st.result = row.result;
    st.elapsed_sec = 12.5;
    try {
      const ParsedResult p = ParseTaskResult(st);
      // A row that expected an error but parsed fails here; one that threw is compared in the
      // catch below.
      EXPECT_EQ(row.error, "") << row.result;
      EXPECT_EQ(p.total_score, row.total) << row.result;
      // An empty `steps` means the row does not check the list, not that the list must be empty.
      if (!row.steps.empty()) {
        EXPECT_EQ(p.step_scores_json, row.steps) << row.result;
      }
      EXPECT_EQ(p.raw_result, row.result);
      EXPECT_EQ(p.elapsed_sec, 12.5);
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), row.error) << row.result;
    }
  }
}

TEST(AIScoringResult, ReadsTheReportAndLeavesNoElapsedTimeOfZero) {
  TaskStatusResponse st;
  st.result = R"({"markdown_report":"## 得分","steps":[{"score_awarded":2}]})";
  const ParsedResult p = ParseTaskResult(st);
  EXPECT_EQ(p.markdown_report, "## 得分");
  // The response never set an elapsed time, and the result says so with nullopt instead of a
  // number.
  EXPECT_EQ(p.elapsed_sec, std::nullopt);
  // A report that is not a string is read as empty and does not spoil the score.
  st.result = R"({"markdown_report":7,"steps":[{"score_awarded":2}]})";
  EXPECT_EQ(ParseTaskResult(st).markdown_report, "");
}

}  // namespace
}  // namespace orvella::aigrading
