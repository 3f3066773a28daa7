/*
 * Runs the answer-sheet functions against a real database and checks what they return and, in
 * places, what is stored. Each test starts from one running exam session with one seat and one
 * question bank, and moves that seat's sheet through draft, submit, grade and void. Voiding is
 * done by direct SQL, because here only its effect on later calls matters. Expected JSON is
 * written in the database's own spacing.
 */
#include "internal/repository/answersheets/session_exam_answer.h"

#include <gtest/gtest.h>

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The constructor hands StoreSuite the tables these tests write to; a test that touches a further
// table needs it added there.
class ExamAnswerStore : public testing::StoreSuite {
 protected:
  ExamAnswerStore()
      : StoreSuite({"session_exam_answers", "sessions", "seats", "labs", "question_banks"}) {}

  // The base set-up runs first, then the rows are inserted parents first, since the session and
  // the seat both take the lab's generated ID.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = pool()
                   .QueryRow(
                       "INSERT INTO sessions (lab_id, session_type, status)"
                       " VALUES ($1, 'exam', 'running') RETURNING id",
                       lab_)[0]
                   .as<int64_t>();
    seat_ = Seat("02");
    bank_ = pool()
                .QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
                .as<int64_t>();
  }
  int64_t Seat(const std::string& no) const {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab_, no)[0]
        .as<int64_t>();
  }
  // Builds a write for the fixture's seat. The student number carries blanks on purpose, so each
  // write also passes through the trimming, and the bank is left unset so that a test has to opt
  // in.
  ExamAnswerInput In(const std::string& answers, const std::string& name = "",
                     const std::string& device = "dev-1") const {
    return {.session_id = session_,
            .seat_id = seat_,
            .device_id = device,
            .question_bank_id = std::nullopt,
            .answers_json = answers,
            .student_no = " S1 ",
            .student_name = name,
            .id_last4 = ""};
  }
  // Changes the status alone, leaving answers, grade and hand-in time in place, so a refusal
  // afterwards can come only from the status.
  void Void() const {
    pool().Exec("UPDATE session_exam_answers SET status = 'voided' WHERE seat_id = $1", seat_);
  }
  // Reads the column directly, which shows what a refused write left behind when there is no
  // returned sheet to look at.
  std::string StoredAnswers() const {
    return pool()
        .QueryRow("SELECT answers_json::text FROM session_exam_answers WHERE seat_id = $1",
                  seat_)[0]
        .as<std::string>();
  }

  int64_t lab_ = 0;
  int64_t session_ = 0;
  int64_t seat_ = 0;
  int64_t bank_ = 0;
};

TEST_F(ExamAnswerStore, DraftsThenSubmit) {
  ExamAnswerInput first = In(R"({"version":1,"answers":{"1:q1":"o1"}})", "张三");
  first.question_bank_id = bank_;
  first.id_last4 = " 12345678 ";
  SessionExamAnswer a = UpsertSessionExamAnswerDraft(store(), first);
  EXPECT_EQ(a.status, kExamAnswerDraft);
  EXPECT_EQ(a.seat_no, "02");
  EXPECT_EQ(a.student_no, "S1");
  // " 12345678 " is trimmed to "12345678" and then cut to its first four bytes, so the result is
  // "1234" and not "5678".
  EXPECT_EQ(a.id_last4, "1234");
  EXPECT_EQ(a.question_bank_id, bank_);
  EXPECT_EQ(a.delivered_items_json, "null");
  EXPECT_EQ(a.grade_question_scores, "{}");
  EXPECT_FALSE(a.submitted_at);

  // An empty name keeps the stored one; no bank keeps the stored bank; empty answers are {}.
  a = UpsertSessionExamAnswerDraft(store(), In("", "", "dev-2"));
  EXPECT_EQ(a.student_name, "张三");
  EXPECT_EQ(a.question_bank_id, bank_);
  EXPECT_EQ(a.device_id, "dev-2");
  EXPECT_EQ(a.answers_json, "{}");
  a = UpsertSessionExamAnswerDraft(store(), In("{}", "李四"));
  EXPECT_EQ(a.student_name, "李四");

  SessionExamAnswer s = SubmitSessionExamAnswer(store(), In(R"({"1:q1":"o2"})"));
  EXPECT_EQ(s.status, kExamAnswerSubmitted);
  ASSERT_TRUE(s.submitted_at);
  // The same ID proves that the submit changed the draft's row instead of adding a second sheet
  // for the seat.
  EXPECT_EQ(s.id, a.id);

  // A draft after the submit is refused and the answers stay.
  EXPECT_THROW(UpsertSessionExamAnswerDraft(store(), In(R"({"1:q1":"o3"})")),
               ExamAnswerAlreadySubmitted);
  // The input had no blank after the colon; the database returns the JSON in its own spacing, so
  // the comparison must use that form.
  EXPECT_EQ(StoredAnswers(), R"({"1:q1": "o2"})");
}

TEST_F(ExamAnswerStore, SubmitAgainReplacesAnswersOnly) {
  SubmitSessionExamAnswer(store(), In(R"({"1:q1":"o1"})", "王五"));
  SessionExamAnswer graded =
      SaveSessionExamAnswerGrade(store(), session_, seat_, 0, 80, 100, "好", R"({"1:q1":5})");
  // Sends a different device and an empty name, so the checks below can tell the replaced answers
  // from the fields that must stay as the first submit and the grade left them.
  SessionExamAnswer again = SubmitSessionExamAnswer(store(), In(R"({"1:q1":"o2"})", "", "dev-9"));
  EXPECT_EQ(again.answers_json, R"({"1:q1": "o2"})");
  EXPECT_EQ(again.submitted_at, graded.submitted_at);
  EXPECT_EQ(again.grade_score, 80);
  EXPECT_EQ(again.device_id, "dev-1");
  EXPECT_EQ(again.student_name, "王五");
  // A voided sheet takes no submit.
  Void();
  EXPECT_THROW(SubmitSessionExamAnswer(store(), In("{}")), ExamAnswerAlreadySubmitted);
}

TEST_F(ExamAnswerStore, IdentityIsTidied) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "测";
  SessionExamAnswer a = UpsertSessionExamAnswerDraft(store(), In("{}", "  " + thirty + " "));
  // Each character takes 3 bytes, 90 in all. The 64-byte limit falls inside the 22nd character, so
  // the cut steps back to 21 whole ones: 21 * 3 = 63.
  EXPECT_EQ(a.student_name.size(), 63u);
  EXPECT_EQ(a.student_name, thirty.substr(0, 63));
}

TEST_F(ExamAnswerStore, Grading) {
  EXPECT_THROW(SaveSessionExamAnswerGrade(store(), session_, seat_, 0, 1, 100, "", ""),
               ExamAnswerNotFound);
  UpsertSessionExamAnswerDraft(store(), In("{}"));
  // Both refusals share one exception type, so the text has to be checked to know which rule
  // fired; EXPECT_THROW alone could not tell them apart.
  try {
    SaveSessionExamAnswerGrade(store(), session_, seat_, 0, 1, 100, "", "");
    FAIL() << "graded a draft";
  } catch (const ExamAnswerGradeRefused& e) {
    EXPECT_STREQ(e.what(), "exam answer is not submitted");
  }
  SubmitSessionExamAnswer(store(), In("{}"));
  // One below the lowest and one above the highest score for 1000 marks; the grade of exactly 1000
  // further down shows that the upper bound itself is allowed.
  for (int64_t bad : {-1, 1001}) {
    try {
      SaveSessionExamAnswerGrade(store(), session_, seat_, 0, bad, 1000, "", "");
      FAIL() << bad;
    } catch (const ExamAnswerGradeRefused& e) {
      EXPECT_STREQ(e.what(), "score out of range");
    }
  }
  SessionExamAnswer g =
      SaveSessionExamAnswerGrade(store(), session_, seat_, 0, 1000, 1000, "c", "");
  EXPECT_EQ(g.grade_score, 1000);
  EXPECT_EQ(g.grade_question_scores, "{}");
  // Grading without a score clears the 1000 given before but still stamps the time, so graded_at
  // being set does not mean that a score exists.
  g = SaveSessionExamAnswerGrade(store(), session_, seat_, 0, std::nullopt, 1000, "", "[1,2]");
  EXPECT_FALSE(g.grade_score);
  EXPECT_TRUE(g.graded_at);
  EXPECT_EQ(g.grade_question_scores, "[1, 2]");
  Void();
  EXPECT_THROW(SaveSessionExamAnswerGrade(store(), session_, seat_, 0, 1, 100, "", ""),
               ExamAnswerGradeRefused);
}

TEST_F(ExamAnswerStore, ListOrderAndPublication) {
  const int64_t seat_01 = Seat("01");
  const int64_t gone = 999999;
  // Inserted in the reverse of the expected order, so a list that merely followed the sheet IDs
  // would fail. The sheet for the missing seat must be listed too, at the end and with an empty
  // seat number.
  for (int64_t seat : {gone, seat_, seat_01}) {
    ExamAnswerInput in = In("{}");
    in.seat_id = seat;
    UpsertSessionExamAnswerDraft(store(), in);
  }
  std::vector<SessionExamAnswer> list = ListSessionExamAnswers(store(), session_);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].seat_no, "01");
  EXPECT_EQ(list[1].seat_no, "02");
  EXPECT_EQ(list[2].seat_id, gone);
  EXPECT_EQ(list[2].seat_no, "");
  EXPECT_TRUE(ListSessionExamAnswers(store(), session_ + 1).empty());

  const Session first = PublishExamExplanations(store(), session_);
  ASSERT_TRUE(first.exam_explanations_published_at);
  const Session second = PublishExamExplanations(store(), session_);
  EXPECT_EQ(second.exam_explanations_published_at, first.exam_explanations_published_at);
  EXPECT_THROW(PublishExamExplanations(store(), session_ + 100), NoRows);
}

}  // namespace
}  // namespace orvella::repository
