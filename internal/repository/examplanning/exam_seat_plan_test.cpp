/*
 * Checks automatic seating and the two paper lookups, by seat and by paper number, against rows
 * that each test inserts for itself. The fixture writes those rows with plain SQL, the tests then
 * call the repository functions, and results are compared through return values, exceptions and
 * the candidates' stored seats.
 */
#include "internal/repository/examplanning/exam_seat_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The helpers bypass the repository's checks, which is how a test can put groups and candidates
// under a task that is already "active".
class ExamSeatPlanStore : public testing::StoreSuite {
 protected:
  ExamSeatPlanStore() : StoreSuite({"exam_tasks", "question_banks", "labs"}) {}

  // The statement must return the new ID as its first column, hence the RETURNING id in the
  // callers.
  template <typename... A>
  int64_t Insert(const std::string& sql, A... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  // The default status is one the guard lets through.
  int64_t Task(const std::string& status = "grouping") {
    return Insert("INSERT INTO exam_tasks (name, status) VALUES ('T', $1) RETURNING id", status);
  }
  // Seat numbers are stored exactly as given, so a test can have "9" beside "10" and see how they
  // sort.
  int64_t Room(const std::vector<std::string>& seats) {
    const int64_t lab = Insert("INSERT INTO labs (name) VALUES ('实验室') RETURNING id");
    for (const std::string& s : seats) {
      pool().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)", lab, s);
    }
    return lab;
  }
  // All groups share the name G, so tests tell them apart by the returned ID.
  int64_t Group(int64_t task, std::optional<int64_t> lab, int sort_order) {
    return Insert(
        "INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)"
        " VALUES ($1, 'G', $2, $3) RETURNING id",
        task, lab, sort_order);
  }
  void Plan(int64_t task, int64_t group, const std::string& seat,
            std::optional<int64_t> bank = std::nullopt) {
    pool().Exec(
        "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
        " question_bank_id) VALUES ($1, $2, $3, $4)",
        task, group, seat, bank);
  }
  // The student number also serves as the name. An empty seat marks the candidate as waiting for
  // one.
  int64_t Candidate(int64_t task, int64_t group, const std::string& student_no,
                    const std::string& seat = "") {
    return Insert(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name,"
        " seat_no) VALUES ($1, $2, $3, $3, $4) RETURNING id",
        task, group, student_no, seat);
  }
  // Each call makes a new bank, so using one number twice gives the task two papers with that
  // number.
  int64_t Paper(int64_t task, const std::string& paper_no) {
    const int64_t bank = Insert(
        "INSERT INTO question_banks (name, paper_no) VALUES ('卷', $1) RETURNING id", paper_no);
    pool().Exec("INSERT INTO exam_task_papers (exam_task_id, question_bank_id) VALUES ($1, $2)",
                task, bank);
    return bank;
  }
  // Seat numbers of the task's candidates by student number.
  std::map<std::string, std::string> Seats(int64_t task) {
    // Keyed by student number alone, so a test must not reuse a number within one task.
    std::map<std::string, std::string> out;
    for (const auto& r : pool().Query(
             "SELECT student_no, seat_no FROM exam_candidates WHERE exam_task_id = $1", task)) {
      out[r[0].as<std::string>()] = r[1].as<std::string>();
    }
    return out;
  }
};

TEST_F(ExamSeatPlanStore, AutomaticSeatsTakeTheFirstFreeOfferedNumbers) {
  const int64_t task = Task();
  // Planned seats 01 to 12; candidates already on 01 and 03.
  const int64_t room =
      Room({"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13"});
  const int64_t planned = Group(task, room, 2);
  // Inserted from 12 down to 1, so the expected order cannot come from the order of insertion.
  for (int i = 12; i >= 1; --i) Plan(task, planned, (i < 10 ? "0" : "") + std::to_string(i));
  Candidate(task, planned, "a1", "01");
  Candidate(task, planned, "a2", "03");
  // Added out of order on purpose: a3 must still be served before a4 and a5.
  Candidate(task, planned, "a5");
  Candidate(task, planned, "a3");
  Candidate(task, planned, "a4");
  // Without plans the room's seats are offered, sorted by bytes: "10" before "9"; the two seats
  // run out before the third candidate.
  const int64_t unplanned = Group(task, Room({"9", "10"}), 1);
  Candidate(task, unplanned, "b1");
  Candidate(task, unplanned, "b2");
  Candidate(task, unplanned, "b3");
  // A group without a room is passed over.
  const int64_t roomless = Group(task, std::nullopt, 0);
  Candidate(task, roomless, "c1");

  // Five seats are given: 02, 04 and 05 to a3, a4 and a5, and both seats of the other room to b1
  // and b2. b3 finds none left and c1 has no room.
  EXPECT_EQ(AutoAssignCandidateSeats(store(), task), 5);
  const std::map<std::string, std::string> want = {{"a1", "01"}, {"a2", "03"}, {"a3", "02"},
                                                   {"a4", "04"}, {"a5", "05"}, {"b1", "10"},
                                                   {"b2", "9"},  {"b3", ""},   {"c1", ""}};
  EXPECT_EQ(Seats(task), want);
  // Nothing is left to give.
  EXPECT_EQ(AutoAssignCandidateSeats(store(), task), 0);
  // b3 and c1 were still waiting during the second call, yet nobody's seat moved.
  EXPECT_EQ(Seats(task), want);
}

TEST_F(ExamSeatPlanStore, AutomaticSeatsUnderTheGuard) {
  for (const char* status : {"active", "finished"}) {
    const int64_t task = Task(status);
    // The group has a free seat and a waiting candidate, so only the status can stop the
    // assignment.
    const int64_t group = Group(task, Room({"01"}), 0);
    Candidate(task, group, "s");
    EXPECT_THROW(AutoAssignCandidateSeats(store(), task), ExamTaskNotEditable) << status;
    EXPECT_EQ(Seats(task).at("s"), "") << status;
  }
  EXPECT_THROW(AutoAssignCandidateSeats(store(), 987654321), NotFound);
}

TEST_F(ExamSeatPlanStore, PaperOfASeatAndOfAPaperNumber) {
  const int64_t task = Task();
  const int64_t group = Group(task, Room({"01", "02"}), 0);
  const int64_t a = Paper(task, "CHEM-A");
  Paper(task, "CHEM-B");
  Paper(task, "CHEM-B");
  Plan(task, group, "01", a);
  Plan(task, group, "02");

  EXPECT_EQ(SeatPlanBankByGroupSeat(store(), group, " 01 "), a);
  // None here comes from a plan without a paper; on the next line it comes from a seat without a
  // plan.
  EXPECT_EQ(SeatPlanBankByGroupSeat(store(), group, "02"), std::nullopt);
  EXPECT_EQ(SeatPlanBankByGroupSeat(store(), group, "03"), std::nullopt);

  // An empty `error` marks a case that must return `bank`; otherwise the call must throw with
  // exactly that text.
  const struct {
    std::string paper_no;
    std::optional<int64_t> bank;
    std::string error;
  } cases[] = {
      {"", std::nullopt, ""},
      {"  ", std::nullopt, ""},
      {" CHEM-A ", a, ""},
      {"chem-a", std::nullopt, "paper_no \"chem-a\" not found in exam task"},
      {"CHEM-B", std::nullopt, "paper_no \"CHEM-B\" is ambiguous in exam task"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.paper_no);
    if (tc.error.empty()) {
      EXPECT_EQ(ResolveExamTaskPaperNo(store(), task, tc.paper_no), tc.bank);
      continue;
    }
    // Caught by hand rather than with EXPECT_THROW because the message is compared too;
    // ADD_FAILURE covers a call that returns normally.
    try {
      ResolveExamTaskPaperNo(store(), task, tc.paper_no);
      ADD_FAILURE() << "no refusal";
    } catch (const ExamPlanningRefusal& e) {
      EXPECT_EQ(e.what(), tc.error);
    }
  }
}

}  // namespace
}  // namespace orvella::repository
