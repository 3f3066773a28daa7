/*
 * Checks which candidate ListExamAnalyticsAnswers names on each answer sheet when two sessions of
 * one room share seat numbers. SetUp inserts one room with three seats, one task, one group and
 * two slots, each slot with its own session. The tests then add candidates, check-ins and sheets,
 * and compare the short strings built by Listed. The helpers pick seats, sessions and slots by
 * position in vectors that SetUp fills, so they work only after it has run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examresults/analytics_answers.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// One room group with two slots whose sessions use the same room, so their seat numbers repeat,
// and a candidate of the group planned without a slot.
class ExamAnalyticsAnswerCandidates : public testing::StoreSuite {
 protected:
  // Names each table the fixture and its tests insert into. A table that holds another's id stands
  // ahead of that other one, as exam_candidates does before exam_slots; keep that order when
  // adding a table.
  ExamAnalyticsAnswerCandidates()
      : StoreSuite({"session_exam_answers", "exam_checkins", "exam_candidates",
                    "exam_slot_group_sessions", "exam_slots", "exam_groups", "exam_tasks",
                    "sessions", "seats", "labs"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
    // The insert order fixes the positions used by Sheet: seats_[0] is seat 01 and seats_[2] is
    // seat 03.
    for (const char* no : {"01", "02", "03"}) {
      seats_.push_back(pool()
                           .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)"
                                     " RETURNING id",
                                     lab_, std::string(no))[0]
                           .as<int64_t>());
    }
    task_ = Id("INSERT INTO exam_tasks (name, status) VALUES ('T', 'active') RETURNING id");
    group_ = pool()
                 .QueryRow(
                     "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2)"
                     " RETURNING id",
                     task_, lab_)[0]
                 .as<int64_t>();
    // Slot numbers start at 1 but the vectors at 0, so slot_no 1 is slots_[0] and its session is
    // sessions_[0]. Both vectors grow in the same pass, which keeps the pairs aligned.
    for (int no : {1, 2}) {
      const int64_t session = pool()
                                  .QueryRow(
                                      "INSERT INTO sessions (lab_id, session_type, status)"
                                      " VALUES ($1, 'exam', 'finished') RETURNING id",
                                      lab_)[0]
                                  .as<int64_t>();
      sessions_.push_back(session);
      slots_.push_back(pool()
                           .QueryRow("INSERT INTO exam_slots (exam_task_id, exam_group_id,"
                                     " slot_no, session_id) VALUES ($1, $2, $3, $4) RETURNING id",
                                     task_, group_, no, session)[0]
                           .as<int64_t>());
    }
  }
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // A candidate planned at `seat` for the slot (0 or 1), or for none (-1), in the room group
  // (the task's one unless named).
  int64_t Candidate(int slot, const std::string& seat, const std::string& no,
                    std::optional<int64_t> group = std::nullopt) const {
    // $4 fills both the name and the student number and is the tail of the class and home school,
    // so "A1" gives class "CA1" and school "HA1". A negative slot is bound as NULL, never used as
    // an index.
    return pool()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name,"
            " student_no, class_name, home_school_name, seat_no)"
            " VALUES ($1, $2, $3, $4, $4, 'C' || $4, 'H' || $4, $5) RETURNING id",
            task_, group.value_or(group_), slot < 0 ? std::optional<int64_t>() : slots_[slot], no,
            seat)[0]
        .as<int64_t>();
  }
  // Both arguments are positions in sessions_ and seats_, not ids: Sheet(1, 2) is seat 03 in the
  // second slot's session.
  void Sheet(int session, int seat) const {
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, status)"
        " VALUES ($1, $2, 'submitted')",
        sessions_[session], seats_[seat]);
  }
  // Each sheet as "session index/seat number/student number".
  std::vector<std::string> Listed() const {
    // Rows keep the order in which the read returned them, so a comparison checks the order too. A
    // sheet that no candidate matches ends in a bare slash, as in "0/03/".
    std::vector<std::string> out;
    for (const ExamAnalyticsAnswer& a : ListExamAnalyticsAnswers(store(), sessions_)) {
      const int s = a.session_id == sessions_[0] ? 0 : 1;
      out.push_back(std::to_string(s) + "/" + a.seat_no + "/" + a.student_no);
    }
    return out;
  }

  int64_t lab_ = 0, task_ = 0, group_ = 0;
  std::vector<int64_t> seats_, sessions_, slots_;
};

// Six sheets meet four candidates. Matching on the seat number alone would pair each seat 01 sheet
// with both A1 and B1, and would put B3 on the first slot's seat 03.
TEST_F(ExamAnalyticsAnswerCandidates, ASheetHasAtMostTheCandidateOfItsOwnSlot) {
  Candidate(0, "01", "A1");
  Candidate(1, "01", "B1");
  Candidate(-1, "02", "N2");  // planned without a slot: either slot's seat 02
  Candidate(1, "03", "B3");   // the first slot's seat 03 has nobody
  for (int session : {0, 1}) {
    for (int seat : {0, 1, 2}) Sheet(session, seat);
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"0/01/A1", "0/02/N2", "0/03/", "1/01/B1", "1/02/N2",
                                                "1/03/B3"}));
  const std::vector<ExamAnalyticsAnswer> rows = ListExamAnalyticsAnswers(store(), sessions_);
  // Stops the test here on a wrong count, because the checks below index into the rows.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].class_name, "CA1");
  EXPECT_EQ(rows[0].home_school_name, "HA1");
  // Row 2 is the first session's seat 03, which has no candidate: its class reads as an empty
  // string.
  EXPECT_EQ(rows[2].class_name, "");
}

// A1 is planned at the first slot's seat 01, but B2, planned in the other slot at another seat,
// holds the seated check-in there. The sheet must name B2 alone, not both.
TEST_F(ExamAnalyticsAnswerCandidates, ASeatedCheckInComesBeforeThePlan) {
  Candidate(0, "01", "A1");
  const int64_t moved = Candidate(1, "02", "B2");
  // B2 was seated at the first slot's seat 01 on the day.
  pool().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, '01', 'seated')",
      task_, slots_[0], group_, moved);
  Sheet(0, 0);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"0/01/B2"}));
}

// Who a sheet names when more than one candidate could sit at its seat, and what the read without
// the answer documents gives: the same rows, only the documents left out.
TEST_F(ExamAnalyticsAnswerCandidates, TheSessionRuleAndTheOrderOfThePlanDecide) {
  // The plan is stored as a function so that its inserts run inside the loop, after the rows of
  // the previous case are gone.
  struct Case {
    const char* what;
    std::function<void()> plan;
    std::vector<std::string> want;
  };
  // Each case expects two rows, since the loop puts one sheet at seat 01 in both sessions.
  const std::vector<Case> cases = {
      {"two planned without a slot: the first planned",
       [this] {
         Candidate(-1, "01", "N1");
         Candidate(-1, "01", "N2");
       },
       {"0/01/N1", "1/01/N1"}},
      {"the slot's own plan before one without a slot, whichever came first",
       [this] {
         // N1 goes in first on purpose: if insertion order decided, the second session would name
         // N1 instead of B1.
         Candidate(-1, "01", "N1");
         Candidate(1, "01", "B1");
       },
       {"0/01/N1", "1/01/B1"}},
      {"a cancelled check-in counts for nothing",
       [this] {
         // B2 is planned at seat 02 of the second slot, so with the check-in ignored it matches
         // neither sheet, and the second session's seat 01 stays without a name.
         Candidate(0, "01", "A1");
         const int64_t other = Candidate(1, "02", "B2");
         pool().Exec(
             "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
             " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, '01', 'cancelled')",
             task_, slots_[0], group_, other);
       },
       {"0/01/A1", "1/01/"}},
      {"a session named for another room group of its slot reads that group's plan",
       [this] {
         // The exam_slots row still ties this session to group_, so the exam_slot_group_sessions
         // row has to win for G1 to be named over A1. Both candidates belong to the first slot,
         // which leaves the second session's sheet nameless.
         const int64_t other = pool()
                                   .QueryRow(
                                       "INSERT INTO exam_groups (exam_task_id, lab_id)"
                                       " VALUES ($1, $2) RETURNING id",
                                       task_, lab_)[0]
                                   .as<int64_t>();
         pool().Exec(
             "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
             " VALUES ($1, $2, $3)",
             slots_[0], other, sessions_[0]);
         Candidate(0, "01", "A1");
         Candidate(0, "01", "G1", other);
       },
       {"0/01/G1", "1/01/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Check-ins refer to candidates by id, so they are deleted first. Groups, slots and sessions
    // from SetUp stay for the next case.
    pool().Exec("DELETE FROM exam_checkins");
    pool().Exec("DELETE FROM exam_candidates");
    pool().Exec("DELETE FROM exam_slot_group_sessions");
    pool().Exec("DELETE FROM session_exam_answers");
    c.plan();
    for (int session : {0, 1}) Sheet(session, 0);
    // Without a WHERE clause this fills both sheets, so an empty document in the second read can
    // only come from leaving it out.
    pool().Exec(
        "UPDATE session_exam_answers SET answers_json = '{\"answers\": {\"1:q1\": \"A\"}}',"
        " delivered_items_json = '[]'");
    EXPECT_EQ(Listed(), c.want);

    const std::vector<ExamAnalyticsAnswer> full = ListExamAnalyticsAnswers(store(), sessions_);
    const std::vector<ExamAnalyticsAnswer> scores =
        ListExamAnalyticsAnswers(store(), sessions_, /*answers=*/false);
    ASSERT_EQ(full.size(), scores.size());
    for (size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(full[i].answers_json, R"({"answers": {"1:q1": "A"}})");
      EXPECT_EQ(full[i].delivered_items_json, "[]");
      EXPECT_EQ(scores[i].answers_json, "");
      // The two left-out documents read differently: the answers as an empty string, the delivered
      // items as the JSON text null.
      EXPECT_EQ(scores[i].delivered_items_json, "null");
      // Comparing by index also requires both reads to return the sheets in the same order.
      EXPECT_EQ(scores[i].student_no, full[i].student_no);
      EXPECT_EQ(scores[i].seat_id, full[i].seat_id);
      EXPECT_EQ(scores[i].class_name, full[i].class_name);
    }
  }
}

}  // namespace
}  // namespace orvella::repository
