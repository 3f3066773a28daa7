// What follows a terminal's hand-in, with a wrong-question book and an exam timer of the test's
// own: the submitted sheet goes to the book with the seat's number and its verified candidate,
// the seat's personal timer is told after the hand-in event, and neither a failing book nor a
// failing timer changes the reply; a refused hand-in tells neither.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/features/examday/answersheets/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/jobticker/testing_clock.h"
#include "internal/services/exams/handin/hand_ins.h"
#include "internal/services/exams/paper/papers.h"
#include "internal/services/media/push/testing_pusher.h"
#include "internal/services/media/uploads/testing_uploads.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/suites.h"

namespace orvella::features::examday::answersheets {
namespace {

// What one call told the book, copied into values that outlive the call's arguments.
struct BookCall {
  int64_t sheet_id = 0;
  std::string status;
  std::string seat_no;
  std::optional<int64_t> candidate;
};

// Stands in for the wrong-question book behind the hand-in service. It notes a call first and
// throws afterwards, so a case with a failing book can still check what the book was told.
class FakeBook : public examwrongbook::WrongBook {
 public:
  void RecordFromSubmittedAnswer(const repository::SessionExamAnswer& sheet,
                                 std::string_view seat_no,
                                 std::optional<int64_t> verified_candidate_id) override {
    // seat_no is a view, so its text is copied here to stay valid once the hand-in has returned.
    calls.push_back({sheet.id, sheet.status, std::string(seat_no), verified_candidate_id});
    if (fail) throw std::runtime_error("book down");
  }
  std::vector<BookCall> calls;
  bool fail = false;
};

// Stands in for the exam timer. Only OnSeatSubmitted does something: besides the call, it notes
// how many hand-in events the database holds at that moment, which proves the order of the two
// steps. Like the book, it throws only after noting.
class FakeTimer : public examtimer::Timer {
 public:
  void Schedule(const repository::Session&) override {}
  void Cancel(int64_t) override {}
  void ScheduleSeat(const repository::Session&, const repository::SessionDevice&) override {}
  void CancelSeat(int64_t, std::string_view) override {}
  void OnSeatSubmitted(int64_t session_id, std::string_view device_id) override {
    // The hand-in event is written before the timer hears of it.
    events_before.push_back(pool->QueryRow("SELECT count(*) FROM session_events WHERE"
                                           " event_type = 'exam_answer_submitted'")[0]
                                .as<int64_t>());
    calls.push_back(std::to_string(session_id) + " " + std::string(device_id));
    if (fail) throw std::runtime_error("timer down");
  }
  // Must be set before a hand-in, as OnSeatSubmitted uses it unchecked. Assigning a new FakeTimer
  // sets it back to null.
  pg::Pool* pool = nullptr;  // where the events are counted
  std::vector<std::string> calls;
  std::vector<int64_t> events_before;
  bool fail = false;
};

// Runs SubmitExamAnswers on a real store with one lab, seat, terminal, running exam session and
// verified candidate. Only the outer parts are replaced, so the sheet and its event are really
// written.
class SubmitFollowUps : public testing::StoreSuite {
 protected:
  SubmitFollowUps()
      : StoreSuite({"session_events", "session_exam_answers", "session_devices", "sessions",
                    "exam_candidates", "exam_tasks", "question_bank_items", "question_banks",
                    "client_devices", "seats", "labs"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('L') RETURNING id")[0].as<int64_t>();
    seat_ =
        pool()
            .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '07') RETURNING id", lab)[0]
            .as<int64_t>();
    // The device id and the token match the headers Submit sends: the row holds the hash of "tok",
    // the request the plain token.
    pool().Exec(
        "INSERT INTO client_devices (device_id, seat_id, status, token_hash)"
        " VALUES ('sub-term', $1, 'active', $2)",
        seat_, auth::HashToken("tok"));
    const int64_t bank =
        pool()
            .QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
            .as<int64_t>();
    // An exam session outside exam planning (no exam context: the verification gate lets it
    // pass), its row carrying a verified candidate.
    session_ = pool()
                   .QueryRow(
                       "INSERT INTO sessions (lab_id, session_type, status, question_bank_id)"
                       " VALUES ($1, 'exam', 'running', $2) RETURNING id",
                       lab, bank)[0]
                   .as<int64_t>();
    // The task is here only because the candidate's row names one; the session is not linked to
    // it.
    const int64_t task =
        pool()
            .QueryRow("INSERT INTO exam_tasks (name) VALUES ('考') RETURNING id")[0]
            .as<int64_t>();
    candidate_ = pool()
                     .QueryRow(
                         "INSERT INTO exam_candidates (exam_task_id, name) VALUES ($1, '甲')"
                         " RETURNING id",
                         task)[0]
                     .as<int64_t>();
    // This row ties terminal, seat and candidate to the session. The number '07' and the candidate
    // that the book is told come from here.
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status,"
        " verified_candidate_id) VALUES ($1, 'sub-term', $2, '07', 'running', $3)",
        session_, seat_, candidate_);
  }

  // Submits {"answers": {}} as the terminal; the reply's status and body.
  std::pair<int, std::string> Submit() {
    web::Request req;
    web::Response res;
    req.headers.Add("X-Device-ID", "sub-term");
    req.headers.Add("Authorization", "Bearer tok");
    req.headers.Add("Content-Type", "application/json");
    // An empty object is enough: the handler requires "answers" to be present and an object, but
    // not to hold an answer.
    req.body = R"({"answers": {}})";
    web::Context c(req, res);
    try {
      // The handler is called directly, without a router, so the device check runs here and its
      // result is put in the context before the handler starts.
      c.Put(middleware::RequireDevice(store(), c, middleware::RefusalForm::kUsual, ""));
      h_.SubmitExamAnswers(c);
    } catch (const web::HttpError& e) {
      // Only an HttpError becomes a status and body. Another exception leaves Submit, which the
      // refused hand-in below relies on.
      return {e.status(), e.body()};
    }
    return {res.status, res.body};
  }

  // SubmitExamAnswers uses neither the pusher, the uploads nor the question media; they are here
  // to fill the handler's deps.
  push::StubPusher push_;
  upload::StubUploads upload_;
  s3::Client minio_{s3::Config{.endpoint = "127.0.0.1:1"}};  // nothing listens there
  questionbankmedia::Service media_{minio_, [](const std::string& u) { return u; }};
  exampaper::StorePaperResolver papers_{store()};
  FakeTimer timer_;
  FakeBook book_;
  jobticker::FakeClock clock_;
  // The real hand-in service around the fake book. The handler calls RecordSheet without a guard
  // of its own, so the case with a failing book also checks that the service keeps the error to
  // itself.
  examhandin::StoreHandIns hand_ins_{store(), book_, clock_};
  // Members are built in the order they are declared, so the handler stays below the parts it is
  // given.
  Handler h_{AnswerSheetsDeps{.store = store(),
                              .push = push_,
                              .upload = upload_,
                              .question_media = media_,
                              .exam_papers = papers_,
                              .exam_timer = timer_,
                              .hand_ins = hand_ins_}};
  int64_t session_ = 0, seat_ = 0, candidate_ = 0;
};

// Runs the same hand-in three times, with at most one part failing, and expects the same reply and
// the same calls each time. With the book failing, for instance, the book has noted its one call
// before it throws, and the event and the timer still follow.
TEST_F(SubmitFollowUps, TheBookAndTheTimerHearOfEveryHandIn) {
  const struct {
    const char* name;
    bool book_fails;
    bool timer_fails;
  } cases[] = {
      {"both work", false, false}, {"book fails", true, false}, {"timer fails", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an emptied table the second case would count 2 events where 1 is expected.
    pool().Exec("DELETE FROM session_events");
    pool().Exec("DELETE FROM session_exam_answers");
    // Assigning keeps the object that hand_ins_ was given and replaces only its state, so earlier
    // calls and the fail flag are gone.
    book_ = FakeBook{};
    timer_ = FakeTimer{};
    timer_.pool = &pool();
    book_.fail = c.book_fails;
    timer_.fail = c.timer_fails;
    auto [status, body] = Submit();
    // Stops the test on another status, since the body of an error need not be a sheet with an id.
    ASSERT_EQ(status, 200) << body;
    const int64_t sheet = nlohmann::json::parse(body)["id"];
    ASSERT_EQ(book_.calls.size(), 1u);
    EXPECT_EQ(book_.calls[0].sheet_id, sheet);
    EXPECT_EQ(book_.calls[0].status, "submitted");
    EXPECT_EQ(book_.calls[0].seat_no, "07");
    EXPECT_EQ(book_.calls[0].candidate, candidate_);
    EXPECT_EQ(timer_.calls, std::vector<std::string>{std::to_string(session_) + " sub-term"});
    // One event counted means it was already stored when the timer was told; 0 would mean the
    // timer came first.
    EXPECT_EQ(timer_.events_before, std::vector<int64_t>{1});
  }
}

// The refusal is thrown while the sheet is being stored, before the handler reaches the book, the
// event or the timer.
TEST_F(SubmitFollowUps, ARefusedHandInTellsNeither) {
  // A voided sheet cannot be handed in.
  pool().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, answers_json,"
      " status) VALUES ($1, $2, 'sub-term', '{}', 'voided')",
      session_, seat_);
  // Set although no call is expected: a timer told by mistake then fails the check below instead
  // of using a null pool.
  timer_.pool = &pool();
  EXPECT_THROW(Submit(), repository::ExamAnswerAlreadySubmitted);
  EXPECT_TRUE(book_.calls.empty());
  EXPECT_TRUE(timer_.calls.empty());
}

}  // namespace
}  // namespace orvella::features::examday::answersheets
