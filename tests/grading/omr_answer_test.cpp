// Answer-card recognition and lab-report transcription in the running server: the finish of an
// exam submission queues its answer card, the worker asks the recognition service (the fake) and
// stores what it read; the review endpoints show it; a queued lab-report scan is transcribed by the
// language-model server (the fake).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/submissions/submission.h"
#include "platform/s3/s3.h"
#include "tests/fakes/answer_card.h"
#include "tests/fakes/ollama.h"
#include "tests/harness/answer_card_seat.h"
#include "tests/harness/classroom.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella {
namespace {

using nlohmann::json;

// Runs one server with both workers switched on and pointed at fakes. The workers act in the
// background, so tests put a job in place and then poll the database for its end. The fakes live
// as long as the suite: replies set by one test stay for the next, and recorded calls add up. A
// further test that queues an answer card would upset the check for exactly one call.
class AnswerCardServer : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    // The fakes must exist before the server starts, because their addresses are written into its
    // configuration.
    omr_ = new testing::FakeAnswerCardService();
    ollama_ = new testing::FakeOllama();
    // The spaces after each line break are YAML nesting and must stay. Polling every second keeps
    // a job well inside the time that Await allows.
    StartServer({.extra_yaml = "omr:\n  enabled: true\n  base_url: \"" + omr_->BaseURL() +
                               "\"\n  worker_interval_sec: 1\n  request_timeout_sec: 5\n"
                               "report_ocr:\n  enabled: true\n  ollama_base_url: \"" +
                               ollama_->BaseURL() + "\"\n  interval_sec: 1\n  timeout_sec: 5\n"});
  }
  static void TearDownTestSuite() {
    // The server stops first, since its workers may still be calling the fakes.
    StopServer();
    delete omr_;
    delete ollama_;
  }

 protected:
  // Polls (at most thirty seconds) until the query's first value is `want`.
  static bool Await(const std::string& sql, int64_t id, const std::string& want) {
    // 600 tries with a pause of 50 ms make the thirty seconds, with the time of the queries on
    // top.
    for (int i = 0; i < 600; ++i) {
      pg::Result r = Db().Query(sql, id);
      // No row yet and a NULL value both count as "not yet". The value is compared as text, so the
      // query should select a text column.
      if (!r.empty() && !r[0][0].is_null() && r[0][0].as<std::string>() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reports the time-out by its result instead of failing here, so the caller can add the
    // server's log to the failure message.
    return false;
  }

  static inline testing::FakeAnswerCardService* omr_ = nullptr;
  static inline testing::FakeOllama* ollama_ = nullptr;
};

TEST_F(AnswerCardServer, FinishedSubmissionIsRecognisedAndReviewed) {
  const testing::AnswerCardSeat seat = testing::SeedAnswerCardSeat(Store(), "omrit");
  // The candidate answered q2 on the terminal and left q1 open.
  repository::SubmitSessionExamAnswer(
      Store(), {.session_id = seat.session,
                .seat_id = seat.seat,
                .device_id = seat.device_id,
                .question_bank_id = seat.bank,
                .answers_json = json{{seat.Key("q1"), ""}, {seat.Key("q2"), "o1"}}.dump()});
  // The submission has to exist before the finish request, so that the card photo can be attached
  // to it first.
  const int64_t sub = repository::GetOrCreateSubmission(Store(), seat.session, seat.device_id).id;
  repository::AddSubmissionFileWithMeta(Store(), sub, "answer_card", "videos", 100,
                                        {.object_key = "cards/it.jpg"});
  // Set before the finish request, as the worker may call at once afterwards. The card reads "o2"
  // for both questions, which fills the open q1 but contradicts the "o1" given for q2 on the
  // terminal.
  omr_->SetDefault(200, json{{"ok", true},
                             {"sheet_valid", true},
                             {"questions",
                              {{{"question_key", seat.Key("q1")},
                                {"detected_answer", "o2"},
                                {"confidence", 0.92},
                                {"needs_review", false}},
                               {{"question_key", seat.Key("q2")},
                                {"detected_answer", "o2"},
                                {"confidence", 0.8},
                                {"needs_review", false}}}}}
                            .dump());

  // Its candidate is logged in at the seat, as an exam seat hands in only then.
  Db().Exec(
      "WITH c AS (INSERT INTO exam_candidates (exam_task_id, exam_slot_id, name, student_no)"
      " VALUES ($1, $2, '考生', 'S01') RETURNING id)"
      " UPDATE session_devices SET verified_candidate_id = (SELECT id FROM c)"
      " WHERE session_id = $3 AND device_id = $4",
      seat.task, seat.slot, seat.session, seat.device_id);
  const testing::HttpResult fin = Post("/api/v1/device/submissions/finish", json::object(),
                                       testing::TerminalHeaders(seat.device_id));
  ASSERT_EQ(fin.status, 200) << fin.body;
  // The finish request returns before the card has been read, so the job row is awaited before
  // anything it writes is checked.
  ASSERT_TRUE(Await("SELECT status FROM omr_answer_jobs WHERE submission_id = $1", sub, "done"))
      << Srv().Log();

  ASSERT_EQ(omr_->Calls().size(), 1u);
  // Only the object key is looked for, as the rest of the URL depends on the storage set-up.
  EXPECT_NE(omr_->Calls()[0].image_url.find("cards/it.jpg"), std::string::npos);
  // The service is told which option each letter on the card stands for, so it can answer with
  // option keys: a cross at B for q1 comes back as "o2".
  EXPECT_EQ(omr_->Calls()[0].option_map[seat.Key("q1")],
            (json{{"A", "o1"}, {"B", "o2"}, {"C", "o3"}}));

  const std::string sheet =
      repository::GetSessionExamAnswerBySeat(Store(), seat.session, seat.seat).answers_json;
  // q1 is taken from the card, while q2 keeps the terminal's "o1" although the card says "o2":
  // recognition fills gaps and does not overwrite. Both sides are compared as parsed json, so key
  // order does not matter here.
  EXPECT_EQ(json::parse(sheet),
            (json{{"answers", {{seat.Key("q1"), "o2"}, {seat.Key("q2"), "o1"}}}, {"version", 1}}));

  const testing::HttpResult list = Get(ItemPath("exam-tasks", seat.task, "/omr-review"));
  ASSERT_EQ(list.status, 200) << list.body;
  // The documented key order.
  EXPECT_EQ(list.body, R"({"items":[{"session_id":)" + std::to_string(seat.session) +
                           R"(,"seat_id":)" + std::to_string(seat.seat) +
                           R"(,"seat_no":"01","omr_status":"done","omr_objective_score":2,)"
                           R"("submission_id":)" +
                           std::to_string(sub) + R"(,"omr_score":2}]})");

  const testing::HttpResult detail =
      Get(ItemPath("exam-tasks", seat.task,
                   "/omr-review/detail?session_id=" + std::to_string(seat.session) +
                       "&seat_id=" + std::to_string(seat.seat)));
  ASSERT_EQ(detail.status, 200) << detail.body;
  // The detail shows what was read from the card, so q2 is "o2" here although the stored answer
  // stays "o1". The raw body is compared, which fixes the key order as well.
  EXPECT_EQ(detail.body,
            R"({"questions":[{"question_key":")" + seat.Key("q1") +
                R"(","detected_answer":"o2","confidence":0.92,"needs_review":false},)"
                R"({"question_key":")" +
                seat.Key("q2") +
                R"(","detected_answer":"o2","confidence":0.8,"needs_review":false}]})");
  pg::Row s =
      Db().QueryRow("SELECT score, omr_score, omr_status FROM submissions WHERE id = $1", sub);
  // No grader has marked anything, so the score comes from recognition alone.
  EXPECT_EQ(s[0].as<int>(), 2);
  EXPECT_EQ(s[2].as<std::string>(), "done");
}

TEST_F(AnswerCardServer, ReviewRefusals) {
  const testing::AnswerCardSeat seat = testing::SeedAnswerCardSeat(Store(), "omrref");
  // A session that really exists but belongs to no slot of the task, so the 404 it leads to comes
  // from the mismatch and not from an unknown id.
  const testing::Classroom other =
      MakeClassroom({.name = "别的考场", .seat_nos = {"01"}, .prefix = "omrref2", .type = "exam"});
  const std::string detail = ItemPath("exam-tasks", seat.task, "/omr-review/detail");
  const std::string seat_q = "&seat_id=" + std::to_string(seat.seat);
  struct Case {
    const char* name;
    std::string path;
    int status;
    std::string body;
  };
  // Status and raw body are both compared. A missing, zero or non-numeric id gives the same 400,
  // an unknown or foreign target gives 404, and a valid target with nothing recognised gives 200
  // with an empty list.
  const std::vector<Case> cases = {
      {"no seat", detail + "?session_id=" + std::to_string(seat.session), 400,
       R"({"error":"session_id and seat_id required"})"},
      {"seat zero", detail + "?session_id=1&seat_id=0", 400,
       R"({"error":"session_id and seat_id required"})"},
      {"not a number", detail + "?session_id=x" + seat_q, 400,
       R"({"error":"session_id and seat_id required"})"},
      // The query is checked before the task.
      {"unknown task, no seat", "/api/v1/exam-tasks/999999/omr-review/detail?session_id=1", 400,
       R"({"error":"session_id and seat_id required"})"},
      {"unknown task", "/api/v1/exam-tasks/999999/omr-review/detail?session_id=1&seat_id=1", 404,
       R"({"error":"not found"})"},
      {"another task's session", detail + "?session_id=" + std::to_string(other.session) + seat_q,
       404, R"({"error":"not found"})"},
      {"nothing recognised yet", detail + "?session_id=" + std::to_string(seat.session) + seat_q,
       200, R"({"questions":[]})"},
      {"list of unknown task", "/api/v1/exam-tasks/999999/omr-review", 404,
       R"({"error":"not found"})"},
      {"list without recognition", ItemPath("exam-tasks", seat.task, "/omr-review"), 200,
       R"({"items":[]})"},
  };
  for (const Case& c : cases) {
    const testing::HttpResult r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  // Exam staff only.
  EXPECT_EQ(Get(ItemPath("exam-tasks", seat.task, "/omr-review"), teacher_).status, 403);
}

TEST_F(AnswerCardServer, QueuedLabReportIsTranscribed) {
  s3::Client minio(testing::TestS3Config());
  ASSERT_TRUE(testing::EnsureBucket(minio, "uploads"));
  // The process id keeps runs that share the bucket from meeting each other's object.
  const std::string key = "report-ocr-it/" + std::to_string(getpid()) + "/scan.png";
  minio.PutObject("uploads", key, "scan bytes");
  // The object must be readable before the row below is inserted, because the worker looks for
  // queued scans every second and could otherwise ask for it too early.
  ASSERT_TRUE(testing::AwaitObject(minio, "uploads", key));
  // Also set before the row exists. The spaces at both ends of the text are there to be trimmed.
  ollama_->SetDefault(200, R"({"response":"  一、实验目的\n测量重力加速度 "})");
  // The oversight workflow queues a scan this way (its store is not part of this server yet).
  const int64_t id = Db().QueryRow(
                             "INSERT INTO gov_reports (title, status, scan_object_key,"
                             " ocr_status) VALUES ('单摆', 'draft', $1, 'queued') RETURNING id",
                             key)[0]
                         .as<int64_t>();
  ASSERT_TRUE(Await("SELECT ocr_status FROM gov_reports WHERE id = $1", id, "done")) << Srv().Log();
  pg::Row r = Db().QueryRow(
      "SELECT ocr_text, content, status, ocr_error FROM gov_reports WHERE id = $1", id);
  // The outer spaces are gone and the line break inside the text is kept.
  EXPECT_EQ(r[0].as<std::string>(), "一、实验目的\n测量重力加速度");
  // The insert gave no content, and the transcript is written there as well as to ocr_text.
  EXPECT_EQ(r[1].as<std::string>(), "一、实验目的\n测量重力加速度");
  // Transcription changes only the ocr_status; the report itself stays a draft.
  EXPECT_EQ(r[2].as<std::string>(), "draft");
  EXPECT_EQ(r[3].as<std::string>(), "");
  // Calling back() on an empty vector is undefined, so this has to be an ASSERT that ends the
  // test.
  ASSERT_FALSE(ollama_->Calls().empty());
  // The model gets the bytes of the stored object in base64, not its key or a link to it.
  EXPECT_EQ(ollama_->Calls().back().images, std::vector<std::string>{"c2NhbiBieXRlcw=="});
}

}  // namespace
}  // namespace orvella
