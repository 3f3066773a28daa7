/*
 * Drives the answer-card queue and worker against the test store, with a fake recognition service
 * that answers what each test scripts. The usual path is to hand in a sheet, queue a job, script a
 * reply, run Tick or Process, then read back the job, the sheet and the submission. A tick works
 * synchronously, so the reply has to be scripted before it and the results can be read straight
 * after it. State changes that no repository function offers, such as a claim time in the past,
 * are made with plain SQL.
 */
#include "internal/services/grading/answercardworker/worker.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/submissions/submission.h"
#include "internal/runtime/jobticker/testing_clock.h"
#include "internal/services/exams/wrongbook/wrong_book.h"
#include "internal/services/media/uploads/testing_uploads.h"
#include "pkg/examanswer/examanswer.h"
#include "tests/fakes/answer_card.h"
#include "tests/harness/answer_card_seat.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::omranswerworker {
namespace {

using nlohmann::json;
using repository::OmrAnswerJob;

// Links "https://store/<bucket>/<key>".
class LinkPresigner : public upload::StubUploads {
 public:
  // Bucket and key both go into the link, so a test can tell from the image address the service
  // received which object was presigned.
  std::string PresignedGetURL(const std::string& bucket, const std::string& key) const override {
    return "https://store/" + bucket + "/" + key;
  }
};

// Keeps the arguments of each call instead of storing wrong questions, so tests can check both
// that a sheet was recorded and that none was. The seat number arrives as a view and is copied,
// because the calls are read after the worker has returned.
class RecordingWrongBook : public examwrongbook::WrongBook {
 public:
  struct Call {
    int64_t sheet_id;
    std::string seat_no;
    std::optional<int64_t> candidate;
  };
  void RecordFromSubmittedAnswer(const repository::SessionExamAnswer& sheet,
                                 std::string_view seat_no,
                                 std::optional<int64_t> candidate) override {
    calls.push_back({sheet.id, std::string(seat_no), candidate});
  }
  std::vector<Call> calls;
};

// One seeded seat with its exam, paper and device, plus the fakes a worker needs. Workers hold
// references to presigner_ and book_, so a worker must not outlive the fixture that made it.
class AnswerCardWorker : public testing::StoreSuite {
 protected:
  AnswerCardWorker()
      : StoreSuite({"omr_answer_results", "omr_answer_jobs", "session_exam_answers",
                    "submission_files", "submissions", "upload_tasks", "exam_slots", "exam_groups",
                    "exam_tasks", "session_devices", "sessions", "question_bank_items",
                    "question_banks", "client_devices", "seats", "labs", "experiments"}) {}

  // The base set-up has to run before the seat is seeded. The base URL is the fake's own address,
  // so requests go there. The retry limit set here reaches jobs only through an Enqueuer; the
  // Enqueue helper passes its own.
  void SetUp() override {
    StoreSuite::SetUp();
    seat_ = testing::SeedAnswerCardSeat(store(), "omrw");
    cfg_.enabled = true;
    cfg_.base_url = omr_.BaseURL();
    cfg_.max_retries = 3;
    cfg_.confidence_threshold = 0.85;
  }

  // The settings are copied into the worker, so a change to cfg_ counts only for workers made
  // after it. FailedAttemptsRetryThenFail relies on this and builds a new worker for each tick.
  Worker MakeWorker() const {
    return Worker{.store = store(), .presigner = presigner_, .wrong_book = book_, .cfg = cfg_};
  }

  // The seat's sheet as the terminal handed it in.
  void SubmitSheet(const json& answers) {
    repository::SubmitSessionExamAnswer(store(), {.session_id = seat_.session,
                                                  .seat_id = seat_.seat,
                                                  .device_id = seat_.device_id,
                                                  .question_bank_id = seat_.bank,
                                                  .answers_json = answers.dump()});
  }

  // Get-or-create, so repeated calls in one test give the same id and the first call may insert
  // the row.
  int64_t Submission() {
    return repository::GetOrCreateSubmission(store(), seat_.session, seat_.device_id).id;
  }

  // Resolving needs a submission id, so this also creates the seat's submission when there is none
  // yet.
  repository::OmrEnqueueContext Context(const std::string& key = "cards/1.jpg") {
    return repository::ResolveOmrEnqueueContext(store(), seat_.session, seat_.device_id,
                                                Submission(), key);
  }

  // Goes to the repository directly and so passes by the Enqueuer's check that recognition is on.
  // A max_retries of 2 means that the second failed attempt is the last.
  void Enqueue(const std::string& key = "cards/1.jpg", int max_retries = 3) {
    repository::EnqueueOmrAnswerJob(store(), Context(key), key, omr_.BaseURL(), max_retries);
  }

  // The row as one JSON object, so a test can compare all four fields at once. The superseding
  // time is reduced to whether it is set, since its value differs from run to run.
  json Job(int64_t id) {
    pg::Row r = pool().QueryRow(
        "SELECT status, retry_count, error_message, superseded_at IS NOT NULL"
        " FROM omr_answer_jobs WHERE id = $1",
        id);
    return {{"status", r[0].as<std::string>()},
            {"retry_count", r[1].as<int>()},
            {"error", r[2].as<std::string>()},
            {"superseded", r[3].as<bool>()}};
  }

  // Tells three cases apart: "no sheet" when the seat has no row, "none" when the row has no
  // recognition status, and otherwise the status itself.
  std::string SheetOmrStatus() {
    pg::Result r = pool().Query(
        "SELECT COALESCE(omr_status, 'none') FROM session_exam_answers WHERE session_id = $1"
        " AND seat_id = $2",
        seat_.session, seat_.seat);
    return r.empty() ? "no sheet" : r[0][0].as<std::string>();
  }

  testing::AnswerCardSeat seat_;
  testing::FakeAnswerCardService omr_;
  LinkPresigner presigner_;
  // Mutable because MakeWorker is const, yet the worker needs a non-const reference to record
  // into.
  mutable RecordingWrongBook book_;
  config::OmrConfig cfg_;
};

// The order of the table is part of the test, because the SQL changes stay in force. By "task
// off", for instance, the layout is gone, the bank is off and the session has no paper, yet the
// expected reason is omr_disabled_task, so the task is checked before the paper and its bank.
// Moving a row up would change the reasons expected after it.
TEST_F(AnswerCardWorker, SkipReasons) {
  struct Case {
    const char* name;
    const char* sql;  // the change that disqualifies the seat
    std::string key;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"qualifies", "SELECT 1", "cards/1.jpg", ""},
      {"blank key", "SELECT 1", "  ", "missing_object_key"},
      {"no layout", "UPDATE question_banks SET omr_layout_json = NULL", "k", "missing_layout"},
      {"bank off", "UPDATE question_banks SET omr_enabled = false", "k", "omr_disabled_bank"},
      {"no paper", "UPDATE sessions SET question_bank_id = NULL", "k", "no_question_bank"},
      {"task off", "UPDATE exam_tasks SET omr_enabled = NULL", "k", "omr_disabled_task"},
      {"no task", "UPDATE exam_slots SET session_id = NULL", "k", "no_exam_task"},
      {"lesson", "UPDATE sessions SET session_type = 'lesson'", "k", "not_exam"},
      {"no seat", "UPDATE client_devices SET seat_id = NULL", "k", "no_seat"},
  };
  // Each case adds its change to the ones before: the first failing rule is the one named.
  for (const Case& c : cases) {
    pool().Exec(c.sql);
    const repository::OmrEnqueueContext ctx = Context(c.key);
    EXPECT_EQ(ctx.skip_reason, c.want) << c.name;
    // Called for the disqualified contexts too: the count after the loop then shows that a context
    // with a skip reason queues nothing.
    repository::EnqueueOmrAnswerJob(store(), ctx, c.key, omr_.BaseURL(), 3);
  }
  // Only the qualifying seat got a job.
  EXPECT_EQ(Count("omr_answer_jobs"), 1);
}

TEST_F(AnswerCardWorker, QualifyingContextTakesTheLayout) {
  const repository::OmrEnqueueContext ctx = Context();
  EXPECT_EQ(ctx.skip_reason, "");
  EXPECT_EQ(ctx.seat_id, seat_.seat);
  EXPECT_EQ(ctx.question_bank_id, seat_.bank);
  // The stored layout carries its id with blanks around it, as the request checked in
  // RecognitionFillsOpenQuestionsAndScoresTheSheet shows, so the context holds the trimmed form.
  EXPECT_EQ(ctx.layout_id, "L1");
  EXPECT_EQ(ctx.exam_task_id, seat_.task);
}

TEST_F(AnswerCardWorker, NewerCardSupersedesUnfinishedJob) {
  SubmitSheet(json::object());
  Enqueue("cards/old.jpg");
  EXPECT_EQ(SheetOmrStatus(), "queued");
  Enqueue("cards/new.jpg");
  // Up to two jobs could be claimed here, so getting one shows that the superseded job is no
  // longer offered.
  const std::vector<OmrAnswerJob> claimed = repository::ClaimPendingOmrAnswerJobs(store(), 2);
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0].answer_card_key, "cards/new.jpg");
  EXPECT_EQ(claimed[0].layout_id, "L1");
  EXPECT_EQ(claimed[0].status, "processing");
  // The two jobs were inserted one directly after the other, so the older one has the id just
  // below the claimed one.
  EXPECT_EQ(Job(claimed[0].id - 1)["status"], "superseded");
  EXPECT_EQ(pool().QueryRow("SELECT omr_status FROM submissions")[0].as<std::string>(), "queued");
}

TEST_F(AnswerCardWorker, FinishAddsAJobOnlyWithoutALiveOne) {
  const int64_t sub = Submission();
  // The finish call carries no object key. It has to find the photo through this file row, which
  // is why the key is checked again at the end.
  repository::AddSubmissionFileWithMeta(store(), sub, "answer_card", "videos", 10,
                                        {.object_key = "cards/fin.jpg"});
  Enqueuer enqueuer(store(), cfg_);
  enqueuer.TryEnqueueOnFinishSubmission(seat_.session, seat_.device_id, sub);
  EXPECT_EQ(Count("omr_answer_jobs"), 1);
  // A pending job, then a done one, keeps the finish from queueing another.
  for (const char* status : {"pending", "processing", "done"}) {
    // Sets the status of the whole table, which is fine while it holds the one job. The count must
    // stay at 1 for each of the three statuses.
    pool().Exec("UPDATE omr_answer_jobs SET status = $1", std::string(status));
    enqueuer.TryEnqueueOnFinishSubmission(seat_.session, seat_.device_id, sub);
    EXPECT_EQ(Count("omr_answer_jobs"), 1) << status;
  }
  // After a job failed for good a new one is queued, with the file's key.
  pool().Exec("UPDATE omr_answer_jobs SET status = 'failed'");
  enqueuer.TryEnqueueOnFinishSubmission(seat_.session, seat_.device_id, sub);
  // The failed job stays in the table beside the new one, hence 2; the query below picks out the
  // new one by its pending status.
  EXPECT_EQ(Count("omr_answer_jobs"), 2);
  EXPECT_EQ(pool()
                .QueryRow("SELECT answer_card_key FROM omr_answer_jobs WHERE status = 'pending'")[0]
                .as<std::string>(),
            "cards/fin.jpg");
  // Recognition off: nothing is queued.
  config::OmrConfig off = cfg_;
  off.enabled = false;
  // With the table emptied no live job can hold the finish back, so a count of 0 can only come
  // from the switched-off setting.
  pool().Exec("DELETE FROM omr_answer_jobs");
  Enqueuer(store(), off).TryEnqueueOnFinishSubmission(seat_.session, seat_.device_id, sub);
  EXPECT_EQ(Count("omr_answer_jobs"), 0);
}

TEST_F(AnswerCardWorker, UploadOfAnAnswerCardQueuesAJob) {
  // The two tasks differ only in role, id and key. One job after both uploads means that the video
  // was passed over, and the key checked below belongs to the card.
  for (const char* role : {"video_main", "answer_card"}) {
    const std::string id = std::string("up-") + role;
    pool().Exec(
        "INSERT INTO upload_tasks (id, device_id, session_id, file_role, bucket, object_key)"
        " VALUES ($1, $2, $3, $4, 'videos', $5)",
        id, seat_.device_id, seat_.session, std::string(role), "cards/" + id);
    Enqueuer(store(), cfg_).TryEnqueueAfterAnswerCardUpload(id);
  }
  ASSERT_EQ(Count("omr_answer_jobs"), 1);
  pg::Row r =
      pool().QueryRow("SELECT answer_card_key, submission_id, algo_base_url FROM omr_answer_jobs");
  EXPECT_EQ(r[0].as<std::string>(), "cards/up-answer_card");
  EXPECT_EQ(r[1].as<int64_t>(), Submission());
  EXPECT_EQ(r[2].as<std::string>(), omr_.BaseURL());
}

// The recognised card: q1 open on the sheet and recognised right; q2 answered wrong on the
// terminal and recognised right (the terminal's answer stays); q3 missing and recognised right
// but to be checked; q4 a handwriting mark.
constexpr char kReply[] = R"({"ok":true,"sheet_valid":true,"align":{"applied":true,"score":0.9},
  "questions":[
    {"question_key":"K:q1","recognition_kind":"","detected_answer":"o2","confidence":0.92,"needs_review":false},
    {"question_key":"K:q2","recognition_kind":"bubble","detected_answer":"o1","confidence":0.97,"needs_review":false},
    {"question_key":"K:q3","recognition_kind":"bubble","detected_answer":"B","confidence":0.5,"needs_review":true},
    {"question_key":"K:q4","recognition_kind":"handwriting","detected_answer":"力","confidence":0.7,"needs_review":false}]})";

// Puts the seeded item's id in place of each "K", so that the reply's question keys match those of
// the seat. For item 7, "K:q1" becomes "7:q1". Each pass removes one "K:" and digits cannot form a
// new one, so the loop ends.
std::string ReplyFor(int64_t item) {
  std::string r = kReply;
  for (size_t at; (at = r.find("K:")) != std::string::npos;) r.replace(at, 1, std::to_string(item));
  return r;
}

TEST_F(AnswerCardWorker, RecognitionFillsOpenQuestionsAndScoresTheSheet) {
  // An empty answer and an absent one both count as open: q1 is stored as "" and q3 is left out,
  // and the card fills both. q2 already has an answer, which must survive.
  SubmitSheet({{seat_.Key("q1"), ""}, {seat_.Key("q2"), "o2"}});
  const int64_t sub = Submission();
  Enqueue();
  omr_.Script(200, ReplyFor(seat_.item));
  EXPECT_EQ(MakeWorker().Tick(), 1);

  ASSERT_EQ(omr_.Calls().size(), 1u);
  const testing::FakeAnswerCardService::Call call = omr_.Calls()[0];
  EXPECT_EQ(call.image_url, "https://store/videos/cards/1.jpg");
  // The layout is sent as the bank stores it, blanks in the id included; only the id kept on the
  // job is trimmed.
  EXPECT_EQ(call.layout, json::parse(R"({"layout_id":" L1 ","cols":2})"));
  // Maps the letters printed on the card to the paper's option ids. q4 has no entry, as its answer
  // is handwriting.
  EXPECT_EQ(call.option_map, (json{{seat_.Key("q1"), {{"A", "o1"}, {"B", "o2"}, {"C", "o3"}}},
                                   {seat_.Key("q2"), {{"A", "o1"}, {"B", "o2"}}},
                                   {seat_.Key("q3"), {{"A", "o1"}, {"B", "o2"}}}}));
  EXPECT_EQ(call.confidence_threshold, 0.85);
  // Checked on the raw text, because a parsed object no longer shows the order of its keys.
  EXPECT_EQ(call.body.rfind(R"({"image_url":)", 0), 0u) << call.body;

  const repository::SessionExamAnswer sheet =
      repository::GetSessionExamAnswerBySeat(store(), seat_.session, seat_.seat);
  EXPECT_EQ(
      json::parse(sheet.answers_json),
      (json{{"answers", {{seat_.Key("q1"), "o2"}, {seat_.Key("q2"), "o2"}, {seat_.Key("q3"), "B"}}},
            {"version", 1}}));
  EXPECT_EQ(sheet.status, "submitted");
  pg::Row omr = pool().QueryRow(
      "SELECT omr_status, omr_objective_score, omr_answers_json::text FROM session_exam_answers");
  // One question to be checked is enough to put the whole sheet and its submission into review.
  EXPECT_EQ(omr[0].as<std::string>(), "needs_review");
  // q1 only: q2 keeps the terminal's wrong answer, q3 waits for its check, q4 is no bubble.
  EXPECT_EQ(omr[1].as<int>(), 1);
  // The recognised answers are kept apart from the merged sheet: q2 reads "o1" here although the
  // sheet keeps the terminal's "o2". The handwriting of q4 is left out.
  EXPECT_EQ(json::parse(omr[2].as<std::string>()),
            (json{{seat_.Key("q1"), "o2"}, {seat_.Key("q2"), "o1"}, {seat_.Key("q3"), "B"}}));
  pg::Row s =
      pool().QueryRow("SELECT score, omr_score, omr_status FROM submissions WHERE id = $1", sub);
  EXPECT_EQ(s[0].as<int>(), 1);
  EXPECT_EQ(s[1].as<int>(), 1);
  EXPECT_EQ(s[2].as<std::string>(), "needs_review");

  const std::vector<repository::OmrReviewQuestion> questions =
      repository::ListOmrAnswerResultsBySeat(store(), seat_.session, seat_.seat);
  ASSERT_EQ(questions.size(), 4u);
  // Stored as JSON text, so a plain option id comes back with its quotes.
  EXPECT_EQ(questions[0].detected_answer, R"("o2")");
  EXPECT_FALSE(questions[0].needs_review);
  EXPECT_TRUE(questions[2].needs_review);
  EXPECT_EQ(json::parse(questions[3].detected_answer),
            (json{{"payload", "力"}, {"recognition_kind", "handwriting"}}));
  // The reply says that q4 needs no review, but handwriting is put up for review all the same.
  EXPECT_TRUE(questions[3].needs_review);

  ASSERT_EQ(book_.calls.size(), 1u);
  EXPECT_EQ(book_.calls[0].sheet_id, sheet.id);
  EXPECT_EQ(book_.calls[0].seat_no, "01");
  EXPECT_EQ(book_.calls[0].candidate, std::nullopt);
  EXPECT_EQ(Job(pool().QueryRow("SELECT id FROM omr_answer_jobs")[0].as<int64_t>())["status"],
            "done");
}

TEST_F(AnswerCardWorker, FinalizedSubmissionKeepsItsScore) {
  SubmitSheet(json::object());
  const int64_t sub = Submission();
  // A final grade of the staff, as grading leaves it.
  pool().Exec("UPDATE submissions SET grading_status = 'finalized', score = 50 WHERE id = $1", sub);
  Enqueue();
  omr_.Script(200, ReplyFor(seat_.item));
  MakeWorker().Tick();
  // The recognition score is still written to its own column. Only the final score is left alone,
  // unlike in the test above, where both became 1.
  pg::Row s = pool().QueryRow("SELECT score, omr_score FROM submissions WHERE id = $1", sub);
  EXPECT_EQ(s[0].as<int>(), 50);
  EXPECT_EQ(s[1].as<int>(), 2);  // q1 and q2 filled from the card, both right
}

TEST_F(AnswerCardWorker, DraftSheetIsNotRecordedAndMissingSheetIsMade) {
  // No sheet is handed in first, so the worker has to create one to hold the answers. It stays a
  // draft, since the candidate never submitted, and a draft's wrong questions are not recorded.
  Enqueue();
  omr_.Script(200, ReplyFor(seat_.item));
  MakeWorker().Tick();
  const repository::SessionExamAnswer sheet =
      repository::GetSessionExamAnswerBySeat(store(), seat_.session, seat_.seat);
  EXPECT_EQ(sheet.status, "draft");
  EXPECT_EQ(sheet.device_id, seat_.device_id);
  EXPECT_EQ(sheet.question_bank_id, seat_.bank);
  EXPECT_TRUE(book_.calls.empty());
}

TEST_F(AnswerCardWorker, JobSupersededWhileRunningSavesNothing) {
  SubmitSheet({{seat_.Key("q1"), ""}});
  Enqueue("cards/first.jpg");
  const std::vector<OmrAnswerJob> claimed = repository::ClaimPendingOmrAnswerJobs(store(), 2);
  ASSERT_EQ(claimed.size(), 1u);
  Enqueue("cards/second.jpg");  // the terminal sends a new card meanwhile
  omr_.Script(200, ReplyFor(seat_.item));
  // Process is called directly with the job claimed earlier, because a tick would claim the second
  // card's job instead. The struct in hand still says "processing" while its row is already
  // superseded, so saving has to go by the row.
  MakeWorker().Process(claimed[0]);
  EXPECT_EQ(Count("omr_answer_results"), 0);
  // This status comes from queueing the second card; the first run must not overwrite it.
  EXPECT_EQ(SheetOmrStatus(), "queued");
  EXPECT_EQ(
      examanswer::ParseAnswers(
          repository::GetSessionExamAnswerBySeat(store(), seat_.session, seat_.seat).answers_json),
      (examanswer::Answers{{seat_.Key("q1"), ""}}));
  EXPECT_EQ(Job(claimed[0].id)["status"], "superseded");
  EXPECT_TRUE(book_.calls.empty());
  // A failure of the superseded run leaves it superseded too.
  omr_.Script(500, "down");
  MakeWorker().Process(claimed[0]);
  EXPECT_EQ(Job(claimed[0].id)["status"], "superseded");
}

// Each case allows two attempts. The first failure gives retry_count 1 and status pending, the
// second gives 2 and failed, and a third tick finds nothing to claim. The sheet stays "queued"
// while an attempt is left and turns "failed" only with the job.
TEST_F(AnswerCardWorker, FailedAttemptsRetryThenFail) {
  struct Case {
    const char* name;
    int status;
    std::string reply;
    double align_min;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"invalid sheet", 200, R"({"ok":true,"sheet_valid":false})", 0, "sheet invalid"},
      {"service error", 200, R"({"ok":false,"sheet_valid":true,"error":"blurred"})", 0, "blurred"},
      {"poor alignment", 200,
       R"({"ok":true,"sheet_valid":true,"align":{"applied":true,"score":0.5}})", 0.6,
       "align quality too low"},
      {"refusal", 400, "bad layout", 0, "omr recognize http 400: bad layout"},
  };
  SubmitSheet(json::object());
  for (const Case& c : cases) {
    // Leaves one job per case, so the query for its id below needs no condition.
    pool().Exec("DELETE FROM omr_answer_jobs");
    Enqueue("cards/1.jpg", 2);
    // Only the alignment case sets a minimum: its score of 0.5 lies under 0.6. The other cases use
    // 0, so they fail for their own reasons.
    cfg_.align_min_score = c.align_min;
    omr_.Script(c.status, c.reply);
    MakeWorker().Tick();
    const int64_t id = pool().QueryRow("SELECT id FROM omr_answer_jobs")[0].as<int64_t>();
    EXPECT_EQ(
        Job(id),
        (json{{"status", "pending"}, {"retry_count", 1}, {"error", c.want}, {"superseded", false}}))
        << c.name;
    EXPECT_EQ(SheetOmrStatus(), "queued") << c.name;
    // The second attempt is the last one.
    omr_.Script(c.status, c.reply);
    // There is no waiting time between attempts: a tick directly after the first one takes the job
    // again.
    MakeWorker().Tick();
    EXPECT_EQ(Job(id)["status"], "failed") << c.name;
    EXPECT_EQ(Job(id)["retry_count"], 2) << c.name;
    EXPECT_EQ(SheetOmrStatus(), "failed") << c.name;
    EXPECT_EQ(pool().QueryRow("SELECT omr_status FROM submissions")[0].as<std::string>(), "failed");
    EXPECT_EQ(MakeWorker().Tick(), 0) << c.name;  // nothing due any more
  }
}

TEST_F(AnswerCardWorker, LostRunsReturnToPending) {
  SubmitSheet(json::object());
  Enqueue("cards/1.jpg", 2);
  ASSERT_EQ(repository::ClaimPendingOmrAnswerJobs(store(), 2).size(), 1u);
  const int64_t id = pool().QueryRow("SELECT id FROM omr_answer_jobs")[0].as<int64_t>();
  // StaleAfter covers both jobs of a tick and a minute more. With a request limit of 90 s that is
  // 2 × 90 + 60 = 240 s, so a claim made just now is within it and one an hour old is past it.
  const Worker w = MakeWorker();
  // A run still within its budget is left alone.
  EXPECT_EQ(repository::RequeueStaleOmrAnswerJobs(store(), w.StaleAfter()), 0);
  // Its process stopped long ago (no store function sets a claim time in the past).
  pool().Exec("UPDATE omr_answer_jobs SET started_at = now() - interval '1 hour'");
  omr_.SetDefault(500, "down");
  EXPECT_EQ(w.Tick(), 1);  // the lost run counts one attempt, and the job runs again at once
  // Of the two attempts, the lost run used one and the refused request the other, which reaches
  // the limit of 2 within a single tick.
  EXPECT_EQ(Job(id)["retry_count"], 2);
  EXPECT_EQ(Job(id)["status"], "failed");
  EXPECT_EQ(Job(id)["error"], "omr recognize http 500: down");

  pool().Exec("DELETE FROM omr_answer_jobs");
  Enqueue("cards/2.jpg", 1);
  repository::ClaimPendingOmrAnswerJobs(store(), 2);
  pool().Exec("UPDATE omr_answer_jobs SET started_at = now() - interval '1 hour'");
  // With a limit of 1 the lost run was already the last attempt, so the job fails instead of going
  // back to pending. It still counts in the returned number.
  EXPECT_EQ(repository::RequeueStaleOmrAnswerJobs(store(), w.StaleAfter()), 1);
  EXPECT_EQ(Job(pool().QueryRow("SELECT id FROM omr_answer_jobs")[0].as<int64_t>()),
            (json{{"status", "failed"},
                  {"retry_count", 1},
                  {"error", "processing timed out"},
                  {"superseded", false}}));
  EXPECT_EQ(SheetOmrStatus(), "failed");
}

TEST_F(AnswerCardWorker, TicksOnItsInterval) {
  Enqueue();
  jobticker::FakeClock clock;
  // The returned ticker is destroyed at the end of this statement, so it makes no requests when
  // the clock moves on below.
  EXPECT_EQ(Start(MakeWorker(), clock, std::chrono::seconds(0)) != nullptr, true);
  config::OmrConfig off = cfg_;
  // Recognition stays enabled here: an empty base URL alone is enough to keep the worker from
  // starting.
  off.base_url.clear();
  EXPECT_EQ(
      Start(Worker{.store = store(), .presigner = presigner_, .wrong_book = book_, .cfg = off},
            clock, std::chrono::seconds(5)),
      nullptr);
  std::unique_ptr<jobticker::Ticker> task = Start(MakeWorker(), clock, std::chrono::seconds(5));
  clock.Advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(omr_.Calls().size(), 0u);
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(omr_.Calls().size(), 1u);
  task->Stop();
  // Gives the stopped ticker something to do. Without a due job, the unchanged number of calls
  // would prove nothing.
  Enqueue("cards/again.jpg");
  clock.Advance(std::chrono::seconds(60));
  EXPECT_EQ(omr_.Calls().size(), 1u);
}

}  // namespace
}  // namespace orvella::omranswerworker
