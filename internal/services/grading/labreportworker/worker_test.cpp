/*
 * Drives the worker through Tick and the clock-started ticker, then compares the row left in
 * gov_reports with the expected one. Each test queues rows by plain SQL, puts the scans they name
 * into the bucket and lets a fake model server answer. The S3 client is shared by the whole suite,
 * while the model server and the configuration belong to one test. MakeWorker copies the
 * configuration, so a test changes cfg_ before it builds its worker.
 */
#include "internal/services/grading/labreportworker/worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/runtime/jobticker/testing_clock.h"
#include "platform/s3/s3.h"
#include "tests/fakes/ollama.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::reportocrworker {
namespace {

class ReportTranscriptionWorker : public testing::StoreSuite {
 protected:
  ReportTranscriptionWorker() : StoreSuite({"gov_reports"}) {}

  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    // One client serves all tests of the suite; the workers only hold a reference to it, so it is
    // deleted after the last test.
    minio_ = new s3::Client(testing::TestS3Config());
    ASSERT_TRUE(testing::EnsureBucket(*minio_, kScanBucket));
  }
  static void TearDownTestSuite() {
    delete minio_;
    minio_ = nullptr;
    StoreSuite::TearDownTestSuite();
  }

  void SetUp() override {
    StoreSuite::SetUp();
    cfg_.enabled = true;
    cfg_.ollama_base_url = ollama_.BaseURL();
    cfg_.vision_model = "vision";
    cfg_.timeout_sec = 5;
  }

  // Scans of at most 8 bytes, so that the limit is tried with small objects.
  Worker MakeWorker() const {
    return Worker{.store = store(), .minio = *minio_, .cfg = cfg_, .max_scan_bytes = 8};
  }

  // A key of this process's own in the shared store.
  static std::string Key(const std::string& name) {
    // The process id keeps parallel runs apart; within one run, tests that need different objects
    // must choose different names.
    return "report-ocr-test/" + std::to_string(getpid()) + "/" + name;
  }
  static void Put(const std::string& key, const std::string& bytes) {
    minio_->PutObject(kScanBucket, key, bytes);
    // Waits until the object can be seen, so that a tick cannot fail on a scan that was just
    // written. ASSERT_TRUE returns from the enclosing function, which is why Put must stay void.
    ASSERT_TRUE(testing::AwaitObject(*minio_, kScanBucket, key));
  }

  // A queued scan of a report that staff have confirmed meanwhile ("submitted"): a result
  // changes only its transcription columns.
  int64_t Queue(const std::string& key, const std::string& ocr_status = "queued") {
    return pool()
        .QueryRow(
            "INSERT INTO gov_reports (title, scan_object_key, ocr_status, status)"
            " VALUES ('报告', $1, $2, 'submitted') RETURNING id",
            key, ocr_status)[0]
        .as<int64_t>();
  }

  // Holds content and status beside the transcription columns, so one comparison also shows that a
  // tick left the report's own fields alone.
  struct Row {
    std::string ocr_status, ocr_error, ocr_text, content, status;
    bool operator==(const Row&) const = default;
  };
  Row Report(int64_t id) {
    pg::Row r = pool().QueryRow(
        "SELECT ocr_status, ocr_error, ocr_text, content, status FROM gov_reports WHERE id = $1",
        id);
    return {r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
            r[3].as<std::string>(), r[4].as<std::string>()};
  }

  static inline s3::Client* minio_ = nullptr;
  testing::FakeOllama ollama_;
  config::ReportOCRConfig cfg_;
};

// Each case leaves its row failed or done, so the next Tick finds exactly one queued report and
// returns 1 even when the transcription fails. The limit is inclusive: 8 bytes are transcribed, 9
// are refused. Model text and error bodies are stored trimmed, and a reply of blanks alone counts
// as a failure.
TEST_F(ReportTranscriptionWorker, Outcomes) {
  const std::string exact = Key("exact.png");
  Put(exact, "12345678");
  const std::string over = Key("over.png");
  Put(over, "123456789");
  const std::string empty = Key("empty.png");
  Put(empty, "");
  const std::string small = Key("small.png");
  Put(small, "scan");
  struct Case {
    const char* name;
    std::string key;
    int status;
    std::string reply;
    Row want;
  };
  const std::vector<Case> cases = {
      {"no scan", "", 200, "{}", {"failed", "缺少扫描件", "", "", "submitted"}},
      {"missing object",
       Key("missing.png"),
       200,
       "{}",
       {"failed", "读取扫描件失败", "", "", "submitted"}},
      {"empty object", empty, 200, "{}", {"failed", "扫描件为空或过大", "", "", "submitted"}},
      {"too large", over, 200, "{}", {"failed", "扫描件为空或过大", "", "", "submitted"}},
      {"model error",
       small,
       500,
       " no model\n",
       {"failed", "ollama generate 500: no model", "", "", "submitted"}},
      {"blank text",
       small,
       200,
       R"({"response":"  "})",
       {"failed", "模型没有返回可识别文字", "", "", "submitted"}},
      {"transcribed",
       small,
       200,
       R"({"response":" 实验目的 "})",
       {"done", "", "实验目的", "", "submitted"}},
      {"largest scan", exact, 200, R"({"response":"大"})", {"done", "", "大", "", "submitted"}},
  };
  for (const Case& c : cases) {
    const int64_t id = Queue(c.key);
    ollama_.SetDefault(c.status, c.reply);
    EXPECT_EQ(MakeWorker().Tick(), 1) << c.name;
    EXPECT_EQ(Report(id), c.want) << c.name;
  }
  // The model saw only the scans that could be read: small three times, then the largest.
  ASSERT_EQ(ollama_.Calls().size(), 4u);
  // The first four cases fail before the model is asked, so call 0 belongs to the "model error"
  // case.
  EXPECT_EQ(ollama_.Calls()[0].model, "vision");
  EXPECT_EQ(ollama_.Calls()[0].images, std::vector<std::string>{"c2Nhbg=="});
}

// No reply is set here, so the test relies on the fake server's own default being a usable text.
TEST_F(ReportTranscriptionWorker, OneReportATickLowestFirst) {
  const std::string key = Key("two.png");
  Put(key, "scan");
  const int64_t first = Queue(key);
  const int64_t second = Queue(key);
  Queue(key, "failed");  // failed reports are not retried
  jobticker::FakeClock clock;
  std::unique_ptr<jobticker::Ticker> task = Start(MakeWorker(), clock, std::chrono::seconds(3));
  clock.Advance(std::chrono::seconds(3));
  EXPECT_EQ(Report(first).ocr_status, "done");
  EXPECT_EQ(Report(second).ocr_status, "queued");
  clock.Advance(std::chrono::seconds(3));
  EXPECT_EQ(Report(second).ocr_status, "done");
  // Only the failed report is left by now; a call count still at 2 shows that this tick sent
  // nothing.
  clock.Advance(std::chrono::seconds(3));
  EXPECT_EQ(ollama_.Calls().size(), 2u);
}

// The scan is never put into the bucket, so a tick would have turned the row into "failed"; a row
// still queued shows that none ran.
TEST_F(ReportTranscriptionWorker, OffStartsNothing) {
  const int64_t id = Queue(Key("off.png"));
  cfg_.enabled = false;
  jobticker::FakeClock clock;
  EXPECT_EQ(Start(MakeWorker(), clock, std::chrono::seconds(1)), nullptr);
  clock.Advance(std::chrono::seconds(10));
  EXPECT_EQ(Report(id).ocr_status, "queued");
}

TEST_F(ReportTranscriptionWorker, LostScansAreQueuedAgainAndFinishNeedsAClaim) {
  const std::string key = Key("lost.png");
  Put(key, "scan");
  const int64_t id = Queue(key, "processing");
  // Finishing a report that is queued but not claimed throws NotFound, so a late result cannot
  // overwrite a row that went back to the queue.
  EXPECT_THROW(repository::FinishGovReportOCR(store(), Queue(key, "queued"), "t"),
               repository::NotFound);
  // Removes the extra queued row, which the next Tick would otherwise claim and return 1.
  pool().Exec("DELETE FROM gov_reports WHERE id <> $1", id);
  const Worker w = MakeWorker();
  EXPECT_EQ(w.Tick(), 0);  // a claim within its budget is left alone
  EXPECT_EQ(Report(id).ocr_status, "processing");
  // Its process stopped long ago (nothing in the store sets an old claim time).
  pool().Exec("UPDATE gov_reports SET updated_at = now() - interval '1 hour'");
  // The same tick queues the lost scan again and claims it, hence 1 rather than 0.
  EXPECT_EQ(w.Tick(), 1);
  EXPECT_EQ(Report(id).ocr_status, "done");
}

}  // namespace
}  // namespace orvella::reportocrworker
