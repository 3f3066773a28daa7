/*
 * Exercises the recording of sheets against a real store, from a stored sheet to the rows of the
 * student's book. The fixture builds one session, one planned candidate and one paper, and each
 * test adds its own sheets, calls RecordFromSubmittedAnswer and then compares the book and the
 * sheet's flag. The tests cover repeated, concurrent and failed calls, since the book's counts are
 * right only when a sheet is added once. Sheet both inserts the row and returns the matching
 * struct, because the code under test uses the struct's content and the stored flag together.
 */
#include "internal/services/exams/wrongbook/record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"

namespace orvella::examwrongbook {
namespace {

using nlohmann::json;
using repository::SessionExamAnswer;

// The options are plain texts without IDs, so keys and answers refer to them in the form
// "o<position>". The key is passed as JSON because its kind varies: a string for a choice or an
// essay, a boolean for a true-or-false question.
json Choice(const std::string& id, const std::string& type, const json& key) {
  return {{"id", id},
          {"type", type},
          {"title", "题" + id},
          {"options", json::array({"甲", "乙", "丙"})},
          {"standard_answer", key}};
}

// One exam session of a room with a planned candidate at seat "01" who has a student identity,
// and a paper of four questions: two single choices, a true-or-false and an essay.
class WrongBookRecording : public testing::StoreSuite {
 protected:
  WrongBookRecording()
      : StoreSuite({"student_wrong_questions", "session_exam_answers", "exam_checkins",
                    "exam_candidates", "exam_slots", "exam_groups", "exam_tasks", "sessions",
                    "seats", "labs", "question_bank_items", "question_banks",
                    "student_identities"}) {}
  // The order matters: each insert uses IDs returned by earlier ones, and Slot reads task_ and
  // group_, so it runs after both are set.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
    pool().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '01'), ($1, '02')", lab_);
    session_ = NewSession();
    task_ = Id("INSERT INTO exam_tasks (name, status) VALUES ('期末', 'active') RETURNING id");
    group_ = pool()
                 .QueryRow(
                     "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2)"
                     " RETURNING id",
                     task_, lab_)[0]
                 .as<int64_t>();
    slot_ = Slot(session_, 1);
    identity_ =
        Id("INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
           " VALUES ('110101200801010011', '110101200801010011', '张三') RETURNING id");
    // The candidate is tied to the session through the slot and to the book through the identity.
    // No test adds a check-in, so seat "01" is resolved through this planned seat.
    pool().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name,"
        " student_no, seat_no, student_identity_id) VALUES ($1, $2, $3, '张三', 'S1',"
        " '01', $4)",
        task_, group_, slot_, identity_);
    bank_ = Id("INSERT INTO question_banks (name, subject) VALUES ('卷', 'physics') RETURNING id");
    // All four questions sit in one bank item, so they share an item ID and differ only in their
    // question ID.
    item_ = pool()
                .QueryRow(
                    "INSERT INTO question_bank_items (bank_id, body_json) VALUES"
                    " ($1, $2::jsonb) RETURNING id",
                    bank_,
                    json{{"card_questions", json::array({Choice("a", "single_choice", "o1"),
                                                         Choice("b", "single_choice", "o2"),
                                                         Choice("c", "true_false", true),
                                                         Choice("d", "essay", "要点")})}}
                        .dump())[0]
                .as<int64_t>();
  }
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  int64_t NewSession() const {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status) VALUES ($1, 'exam',"
            " 'running') RETURNING id",
            lab_)[0]
        .as<int64_t>();
  }
  int64_t Slot(int64_t session, int no) const {
    return pool()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
            " VALUES ($1, $2, $3, $4) RETURNING id",
            task_, group_, no, session)[0]
        .as<int64_t>();
  }
  // Answers are keyed by item and question together: with item 7, question b is "7:b".
  std::string Key(const std::string& q) const { return std::to_string(item_) + ":" + q; }
  // A sheet of the session's seat `seat_no` in `status`, as the store reads it back.
  SessionExamAnswer Sheet(const json& answers, const std::string& status = "submitted",
                          const std::string& seat_no = "01", int64_t session = 0) const {
    // 0 stands for the fixture's own session, since a default argument cannot name a member.
    if (session == 0) session = session_;
    const int64_t seat =
        pool()
            .QueryRow("SELECT id FROM seats WHERE lab_id = $1 AND seat_no = $2", lab_, seat_no)[0]
            .as<int64_t>();
    const std::string envelope = json{{"answers", answers}, {"version", 1}}.dump();
    SessionExamAnswer s;
    s.id = pool()
               .QueryRow(
                   "INSERT INTO session_exam_answers (session_id, seat_id, question_bank_id,"
                   " answers_json, status) VALUES ($1, $2, $3, $4::jsonb, $5) RETURNING id",
                   session, seat, bank_, envelope, status)[0]
               .as<int64_t>();
    s.session_id = session;
    s.seat_id = seat;
    s.seat_no = seat_no;
    s.question_bank_id = bank_;
    s.answers_json = envelope;
    // No delivered items, so the sheet is marked against the paper's own items.
    s.delivered_items_json = "null";
    s.status = status;
    return s;
  }
  // The book as "question:count:user answer", ordered by question.
  std::vector<std::string> Book() const {
    // Each entry also carries the subject and the exam task, with "-" for a row without a task;
    // with task 5 an entry reads b:1:"o3":physics:5. Only the fixture's identity is read, so rows
    // of another student do not show up here.
    std::vector<std::string> out;
    for (const pg::Row& r : pool().Query(
             "SELECT question_id || ':' || wrong_count || ':' || user_answer_json::text"
             " || ':' || subject || ':' || COALESCE(last_exam_task_id::text, '-')"
             " FROM student_wrong_questions WHERE student_identity_id = $1 ORDER BY question_id",
             identity_)) {
      out.push_back(r[0].as<std::string>());
    }
    return out;
  }
  bool Flag(int64_t sheet) const {
    return repository::IsExamAnswerWrongBookRecorded(store(), sheet);
  }
  std::string T() const { return std::to_string(task_); }

  int64_t lab_ = 0, session_ = 0, task_ = 0, group_ = 0, slot_ = 0, identity_ = 0, bank_ = 0,
          item_ = 0;
};

// One sheet covers each outcome. The answer to a matches its key "o1"; b has "o3" against the key
// "o2"; c has no answer and is marked wrong with a null answer; d is of a subjective type and
// stays out whatever its verdict.
TEST_F(WrongBookRecording, WrongObjectiveQuestionsEnterOncePerSheet) {
  // a right, b wrong, c unanswered, d an essay answered anyhow.
  const SessionExamAnswer sheet = Sheet({{Key("a"), "o1"}, {Key("b"), "o3"}, {Key("d"), "乱写"}});
  RecordFromSubmittedAnswer(store(), sheet, "01", std::nullopt);
  const std::vector<std::string> want = {"b:1:\"o3\":physics:" + T(), "c:1:null:physics:" + T()};
  EXPECT_EQ(Book(), want);
  EXPECT_TRUE(Flag(sheet.id));

  RecordFromSubmittedAnswer(store(), sheet, "01", std::nullopt);
  EXPECT_EQ(Book(), want) << "a sheet is recorded once";
}

// A second wrong answer must raise the count, clear the mastered mark and replace the last answer
// and session, while the time of the first mistake stays.
TEST_F(WrongBookRecording, AQuestionWrongAgainCountsUpAndIsNoLongerMastered) {
  RecordFromSubmittedAnswer(store(), Sheet({{Key("b"), "o1"}}), "01", std::nullopt);
  // The first time is moved back a day so that an upsert that wrote the current time again would
  // be noticed by the comparison below.
  pool().Exec(
      "UPDATE student_wrong_questions SET mastered_at = now(),"
      " first_wrong_at = now() - interval '1 day' WHERE question_id = 'b'");
  const std::string first = pool()
                                .QueryRow(
                                    "SELECT first_wrong_at::text FROM student_wrong_questions"
                                    " WHERE question_id = 'b'")[0]
                                .as<std::string>();
  // A later exam of the same student: the seat's candidate of that session's own slot.
  const int64_t later = NewSession();
  Slot(later, 2);
  // The same candidate is moved to the new session's slot, so seat "01" there leads to the same
  // identity and the same book row.
  pool().Exec(
      "UPDATE exam_candidates SET exam_slot_id = (SELECT id FROM exam_slots WHERE"
      " session_id = $1)",
      later);
  // A sheet of its own with its own flag, so this recording is not stopped by the first one. The
  // count goes from 1 to 2 and "o1" gives way to "o3".
  RecordFromSubmittedAnswer(store(), Sheet({{Key("b"), "o3"}}, "submitted", "01", later), "01",
                            std::nullopt);

  const pg::Row b = pool().QueryRow(
      "SELECT wrong_count, mastered_at IS NULL, first_wrong_at::text, user_answer_json::text,"
      " last_session_id FROM student_wrong_questions WHERE question_id = 'b'");
  EXPECT_EQ(b[0].as<int>(), 2);
  EXPECT_TRUE(b[1].as<bool>()) << "answered wrongly again: no longer mastered";
  EXPECT_EQ(b[2].as<std::string>(), first);
  EXPECT_EQ(b[3].as<std::string>(), "\"o3\"");
  EXPECT_EQ(b[4].as<int64_t>(), later);
}

// Three ways to add nothing, told apart by the flag and the exception: the draft returns at the
// status check, the empty seat claims the flag, and the missing sheet throws.
TEST_F(WrongBookRecording, SheetsThatAreNotRecorded) {
  // A draft records nothing and leaves its flag alone.
  const SessionExamAnswer draft = Sheet({{Key("b"), "o3"}}, "draft");
  RecordFromSubmittedAnswer(store(), draft, "01", std::nullopt);
  EXPECT_TRUE(Book().empty());
  EXPECT_FALSE(Flag(draft.id));

  // A seat without a candidate: flagged, nothing added, never recorded later.
  const SessionExamAnswer nobody = Sheet({{Key("b"), "o3"}}, "submitted", "02");
  RecordFromSubmittedAnswer(store(), nobody, "02", std::nullopt);
  EXPECT_TRUE(Book().empty());
  EXPECT_TRUE(Flag(nobody.id));

  // A missing sheet is an error.
  SessionExamAnswer gone = draft;
  gone.id = 999999;
  gone.status = "submitted";
  EXPECT_THROW(RecordFromSubmittedAnswer(store(), gone, "01", std::nullopt), repository::NotFound);
}

TEST_F(WrongBookRecording, AFailedReadOfTheStudentLeavesTheSheetForALaterCall) {
  const SessionExamAnswer sheet = Sheet({{Key("b"), "o3"}});
  {
    // The inner scope ends the outage before the second call. While it lasts, the candidate lookup
    // fails with pg::Failure, which is not NotFound and so must not claim the flag.
    testing::TableAway away(pool(), "exam_candidates");
    EXPECT_THROW(RecordFromSubmittedAnswer(store(), sheet, "01", std::nullopt), pg::Failure);
  }
  EXPECT_FALSE(Flag(sheet.id)) << "not marked done without its questions";
  // The same struct is recorded again, now with success. Only b was answered, so a and c enter as
  // well, each with a null answer.
  RecordFromSubmittedAnswer(store(), sheet, "01", std::nullopt);
  EXPECT_EQ(Book(),
            (std::vector<std::string>{"a:1:null:physics:" + T(), "b:1:\"o3\":physics:" + T(),
                                      "c:1:null:physics:" + T()}));
  EXPECT_TRUE(Flag(sheet.id));
}

// The passed candidate and the seat point to different students, so the test shows whose book is
// filled.
TEST_F(WrongBookRecording, TheVerifiedCandidateDecidesOverTheSeat) {
  // The terminal verified a candidate without an identity of their own number: the link makes
  // one from the candidate's ID card number.
  const int64_t walk_in = pool()
                              .QueryRow(
                                  "INSERT INTO exam_candidates (exam_task_id, exam_group_id,"
                                  " name, student_no, id_card_no) VALUES ($1, $2, '李四',"
                                  " 'S2', '110101200801010022') RETURNING id",
                                  task_, group_)[0]
                              .as<int64_t>();
  // Seat "01" would lead to the planned candidate. The walk-in has no identity yet, so the rows
  // can reach their book only if the link succeeds.
  RecordFromSubmittedAnswer(store(), Sheet({{Key("b"), "o3"}}), "01", walk_in);
  EXPECT_TRUE(Book().empty()) << "not the planned candidate's book";
  // Joined through the candidate's identity, so the count also proves that the link was stored.
  // The essay d is not among the rows.
  EXPECT_EQ(pool()
                .QueryRow("SELECT count(*) FROM student_wrong_questions w JOIN exam_candidates c"
                          " ON c.student_identity_id = w.student_identity_id WHERE c.id = $1",
                          walk_in)[0]
                .as<int>(),
            3)
      << "b answered wrongly, a and c unanswered";
}

// Both threads may pass the early flag check together; only the claim inside the transaction keeps
// the count at 1. Several rounds give the two calls more chances to overlap.
TEST_F(WrongBookRecording, TwoRecordingsOfOneSheetAtOnceCountOnce) {
  for (int round = 0; round < 5; ++round) {
    // Old rows would carry their counts into the next round, so the book is emptied and a fresh,
    // unclaimed sheet is made each time.
    pool().Exec("DELETE FROM student_wrong_questions");
    pool().Exec("DELETE FROM session_exam_answers");
    const SessionExamAnswer sheet = Sheet({{Key("a"), "o1"}, {Key("b"), "o3"}, {Key("c"), false}});
    std::vector<std::thread> both;
    for (int i = 0; i < 2; ++i) {
      both.emplace_back([&] { RecordFromSubmittedAnswer(store(), sheet, "01", std::nullopt); });
    }
    // Both threads hold references to this round's sheet, so they must be joined before it goes
    // out of scope and before the book is read.
    for (auto& t : both) t.join();
    EXPECT_EQ(Book(),
              (std::vector<std::string>{"b:1:\"o3\":physics:" + T(), "c:1:false:physics:" + T()}))
        << "round " << round;
  }
}

}  // namespace
}  // namespace orvella::examwrongbook
