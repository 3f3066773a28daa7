// Candidate schedules over HTTP: who may read and place, every placement mode with its refusals
// and their statuses, clearing, the planning guard, placements racing for a slot's last place,
// the schedule file's import (headers, positional rows, line numbers, refused rows), template
// and export, and the schedule summary.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/statement_fault.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Rows are written with SQL (tests/harness/exam_schedule_rows.h): candidates, seats and slots in
// exact states that no single API call makes.
class ExamScheduleApi : public ServerSuite {
 protected:
  // The guard's 409 text, which the six changing routes are expected to share.
  static constexpr const char* kGuard = "exam task cannot be modified in current status";
  // The boundary must be the one FormFile writes, otherwise the server could not find the file
  // part.
  static constexpr const char* kForm = "multipart/form-data; boundary=SCHEDBOUNDARY";

  static void SetUpTestSuite() {
    // A small upload bound, so that one test can pass it.
    StartServer({.extra_yaml = "upload:\n  csv_max_bytes: 4096\n"});
    // The manager is used for placing and importing, the proctor for reading and for the refusals.
    manager_ = SeedStaff("es_manager", "exam_staff");
    proctor_ = SeedStaff("es_proctor", "proctor");
  }
  void SetUp() override {
    // The tables are emptied before each test but the staff accounts are not listed, so the
    // headers made once for the suite can be used again.
    DeleteRows({"exam_candidates", "exam_group_seat_plans", "exam_slots", "exam_groups",
                "exam_tasks", "seats", "labs"});
  }

  // "scheduled" is the default because the placement routes accept it, so tests that are not about
  // the guard need not name a status.
  static int64_t Task(const std::string& status = "scheduled") {
    return SeedExamTask(Db(), status);
  }
  // The number of seats becomes the capacity of a slot in a group that uses this lab: with Lab(2)
  // a third candidate no longer fits.
  static int64_t Lab(int seats) { return SeedExamLab(Db(), seats); }
  // A group may have no lab, which auto-assign refuses once it has someone to place.
  static int64_t Group(int64_t task, const std::string& name, std::optional<int64_t> lab,
                       int sort_order = 0, const std::string& paper_subject = "") {
    return SeedExamGroup(Db(), task, name, lab, sort_order, paper_subject);
  }
  static int64_t Slot(int64_t task, int64_t group, int slot_no,
                      const std::optional<std::string>& start = std::nullopt) {
    return SeedExamSlot(Db(), task, group, slot_no, start);
  }
  // A seed may put the candidate straight into a slot, which is how tests begin with a full slot
  // without calling the routes they check.
  static int64_t Candidate(int64_t task, std::optional<int64_t> group, const ExamCandidateSeed& r) {
    return SeedExamCandidate(Db(), task, group, r);
  }
  static int InSlot(int64_t slot) { return CandidatesInSlot(Db(), slot); }
  static std::optional<int64_t> SlotOf(int64_t c) { return CandidateSlot(Db(), c); }
  static std::string SeatOf(int64_t c) { return CandidateSeat(Db(), c); }
  static std::string Path(int64_t task, const std::string& rest) {
    return ItemPath("exam-tasks", task, rest);
  }
  // The default argument is read at each call and not when the class is defined, so it sees the
  // admin headers as they are once the suite has been set up.
  static HttpResult Batch(int64_t task, int64_t slot, const std::vector<int64_t>& ids,
                          const httpclient::Headers& as = admin_) {
    return Post(Path(task, "/candidate-schedules/batch"),
                {{"exam_slot_id", slot}, {"candidate_ids", ids}}, as);
  }
  // Sends the file as the raw request body. The multipart form is covered by sending FormFile with
  // kForm.
  static HttpResult Import(int64_t task, const std::string& csv) {
    return SendRaw("POST", Path(task, "/candidate-schedules/import"), csv, "text/csv", manager_);
  }
  // The empty line ends the part's headers, and the line break before the closing boundary belongs
  // to the boundary and not to the file. An empty content therefore arrives as a file of zero
  // bytes.
  static std::string FormFile(const std::string& content) {
    return "--SCHEDBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; "
           "filename=\"s.csv\"\r\n"
           "Content-Type: text/csv\r\n\r\n" +
           content + "\r\n--SCHEDBOUNDARY--\r\n";
  }

  static inline httpclient::Headers manager_, proctor_;
};

// Reading is open to admin, manager and proctor, and changing to the managers. A teacher may do
// neither.
TEST_F(ExamScheduleApi, StaffReadAndManagersPlace) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(2));
  const int64_t slot = Slot(task, group, 1);
  const int64_t c = Candidate(task, group, {.student_no = "1"});
  for (const auto* as : {&admin_, &manager_, &proctor_}) {
    EXPECT_EQ(Get(Path(task, "/schedule-summary"), *as).status, 200);
    EXPECT_EQ(Get(Path(task, "/candidate-schedules/export.csv"), *as).status, 200);
  }
  EXPECT_EQ(Err(Get(Path(task, "/schedule-summary"), teacher_)), "permission denied");

  // The template is a GET but is listed with the changes, since it is refused to a proctor who may
  // read the export.
  const struct {
    std::string method, path;
  } writes[] = {{"POST", Path(task, "/candidate-schedules/auto-assign")},
                {"POST", Path(task, "/candidate-schedules/by-class")},
                {"POST", Path(task, "/candidate-schedules/by-grade")},
                {"POST", Path(task, "/candidate-schedules/batch")},
                {"DELETE", Path(task, "/candidate-schedules")},
                {"GET", Path(task, "/candidate-schedules/import/template")},
                {"POST", Path(task, "/candidate-schedules/import")}};
  for (const auto& w : writes) {
    for (const auto* as : {&proctor_, &teacher_}) {
      SCOPED_TRACE(w.method + " " + w.path);
      // The empty body lacks fields that some of these routes require. The answer must still be
      // 403, so the permission is checked before the body.
      HttpResult r = Send(w.method, w.path, json::object(), *as);
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(Err(r), "permission denied");
    }
  }
  // Confirms that none of the refused calls placed the candidate, before the manager places the
  // same one.
  EXPECT_EQ(SlotOf(c), std::nullopt);
  HttpResult r = Batch(task, slot, {c}, manager_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(SlotOf(c), slot);
}

// Runs the assignment several times on one task, each time with one more obstacle, so every step
// builds on the rows the earlier ones left.
TEST_F(ExamScheduleApi, AutoAssignFillsSlotsAndAnswersItsRefusalsWith400) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(2));
  // Slot 2 is created first, so its id should be the lower one. Three candidates must still end as
  // two in slot 1 and one in slot 2, which shows that slots are filled by number.
  const int64_t s2 = Slot(task, group, 2);
  const int64_t s1 = Slot(task, group, 1);
  for (const std::string no : {"1", "2", "3"}) Candidate(task, group, {.student_no = no});

  HttpResult r = Post(Path(task, "/candidate-schedules/auto-assign"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 3}}));
  EXPECT_EQ(InSlot(s1), 2);
  EXPECT_EQ(InSlot(s2), 1);
  r = Post(Path(task, "/candidate-schedules/auto-assign"), json::object());
  // A second run finds nobody without a slot and reports 0 instead of refusing.
  EXPECT_EQ(r.body, R"({"assigned":0})");

  // A seat clash ends the run: 400 here, not the conflict's 409.
  pg::Pool& db = Db();
  // Slot 1 is full with two candidates, so the new candidate can go only to slot 2, where number 3
  // now holds the same seat 07.
  db.Exec("UPDATE exam_candidates SET seat_no = '07' WHERE student_no = '3'");  // in slot 2
  Candidate(task, group, {.student_no = "5", .seat_no = "07"});
  r = Post(Path(task, "/candidate-schedules/auto-assign"), json::object());
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "seat_no already assigned in this group");

  // The sort order 5 puts this group after the first one, whose order is 0.
  const int64_t roomless = Group(task, "无教室组", std::nullopt, 5);
  Slot(task, roomless, 1);
  Candidate(task, roomless, {.student_no = "6"});
  // Left in place, candidate 5 would end the run with the seat clash again before the group
  // without a lab was reached.
  db.Exec("DELETE FROM exam_candidates WHERE student_no = '5'");
  r = Post(Path(task, "/candidate-schedules/auto-assign"), json::object());
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "group \"无教室组\": group has no lab assigned");
}

// The table's cases share one set of rows and are not meant to place anyone, so they do not affect
// each other. The steps after it do change rows and depend on their order.
TEST_F(ExamScheduleApi, ChosenPlacementsAnswerConflictsWith409AndOtherRefusalsWith400) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", Lab(2));
  const int64_t b = Group(task, "B组", Lab(2));
  const int64_t a1 = Slot(task, a, 1);
  const int64_t a2 = Slot(task, a, 2);
  Candidate(task, a, {.student_no = "1", .seat_no = "01", .slot = a1});
  Candidate(task, a, {.student_no = "2", .seat_no = "02", .slot = a1});  // a1 is full
  // Asks for seat 01, which number 1 already holds in a1, and has a class and a grade so that all
  // three routes can reach this candidate.
  const int64_t seat01 = Candidate(
      task, a, {.student_no = "3", .seat_no = "01", .class_name = "1班", .grade = "九年级"});
  const int64_t of_b = Candidate(task, b, {.student_no = "4"});
  const int64_t other_task = Candidate(Task(), std::nullopt, {.student_no = "5"});
  const std::string by_class = Path(task, "/candidate-schedules/by-class");
  const std::string by_grade = Path(task, "/candidate-schedules/by-grade");

  // a1 is both full and holds seat 01. Placing seat01 there by list reports the seat clash, so the
  // seat is checked before the capacity. The same placement by class answers 200, because that
  // walk stops at a full slot before it tries the candidate.
  const struct {
    const char* name;
    std::string path;
    json body;
    int status;
    std::string error;  // "" with a 400: the binder's message
  } cases[] = {
      {"another group",
       Path(task, "/candidate-schedules/batch"),
       {{"exam_slot_id", a1}, {"candidate_ids", {of_b}}},
       409,
       "slot does not belong to candidate group"},
      {"seat held in the slot",
       Path(task, "/candidate-schedules/batch"),
       {{"exam_slot_id", a1}, {"candidate_ids", {seat01}}},
       409,
       "seat_no already assigned in this group"},
      {"other task",
       Path(task, "/candidate-schedules/batch"),
       {{"exam_slot_id", a2}, {"candidate_ids", {other_task}}},
       400,
       "candidate does not belong to task"},
      {"missing candidate",
       Path(task, "/candidate-schedules/batch"),
       {{"exam_slot_id", a2}, {"candidate_ids", {987654}}},
       404,
       "not found"},
      {"slot of no task",
       Path(task, "/candidate-schedules/batch"),
       {{"exam_slot_id", 987654}, {"candidate_ids", {seat01}}},
       400,
       "slot not found in task"},
      {"no ids",
       Path(task, "/candidate-schedules/batch"),
       {{"exam_slot_id", a2}, {"candidate_ids", json::array()}},
       400,
       ""},
      {"no slot", Path(task, "/candidate-schedules/batch"), {{"candidate_ids", {seat01}}}, 400, ""},
      {"by class, group of another slot",
       by_class,
       {{"exam_group_id", b}, {"exam_slot_id", a2}, {"class_name", "1班"}},
       409,
       "slot does not belong to candidate group"},
      {"by class into a full slot",
       by_class,
       {{"exam_group_id", a}, {"exam_slot_id", a1}, {"class_name", "1班"}},
       200,
       ""},
      {"by class without a class",
       by_class,
       {{"exam_group_id", a}, {"exam_slot_id", a2}, {"class_name", " "}},
       400,
       "class_name required"},
      {"by grade without a grade",
       by_grade,
       {{"exam_group_id", a}, {"exam_slot_id", a2}, {"class_name", "1班"}},
       400,
       "grade required"},
      {"by grade without a group", by_grade, {{"exam_slot_id", a2}, {"grade", "九年级"}}, 400, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    HttpResult r = Post(tc.path, tc.body, manager_);
    EXPECT_EQ(r.status, tc.status) << r.body;
    if (tc.status == 200) continue;
    // For requests the binder refuses, the test asks for some message but does not fix its
    // wording.
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << r.body;
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  EXPECT_EQ(SlotOf(seat01), std::nullopt);  // a1 was full: the walk stopped at once

  // A seat clash in the chosen slot is a 409 for the placements by class and grade.
  Db().Exec("UPDATE exam_candidates SET exam_slot_id = NULL WHERE student_no = '2'");
  HttpResult r = Post(by_grade, {{"exam_group_id", a}, {"exam_slot_id", a1}, {"grade", "九年级"}});
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "seat_no already assigned in this group");

  // The grade is sent with spaces around it and still matches, so it is trimmed before the
  // comparison. In a2 seat 01 is free, and the same candidate is placed.
  r = Post(by_grade, {{"exam_group_id", a}, {"exam_slot_id", a2}, {"grade", " 九年级 "}});
  EXPECT_EQ(r.body, R"({"assigned":1})");
  EXPECT_EQ(SlotOf(seat01), a2);
  // The list stops at the full slot; the candidate before it stays placed.
  const int64_t sixth = Candidate(task, a, {.student_no = "6"});
  const int64_t seventh = Candidate(task, a, {.student_no = "7"});
  // a2 already holds one of its two, so the sixth takes the last place and the seventh is refused.
  // The 409 does not undo the first placement, so a caller cannot read it as "nothing was done".
  r = Batch(task, a2, {sixth, seventh});
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "exam slot capacity reached");
  EXPECT_EQ(SlotOf(sixth), a2);
  EXPECT_EQ(SlotOf(seventh), std::nullopt);
}

// Each case builds its own task with three placed candidates: two in group A, in different slots,
// and one in group B. The counts 3, 2 and 1 follow from that.
TEST_F(ExamScheduleApi, ClearingNarrowsByTheQuery) {
  // GROUP and SLOT stand for ids that exist only once the rows are made. A filter that is not a
  // number, "x" or empty, counts as no filter, so that case clears all three.
  const struct {
    const char* name;
    std::string query;
    int cleared;
  } cases[] = {{"all", "", 3},
               {"not numbers", "?group_id=x&slot_id=", 3},
               {"group", "?group_id=GROUP", 2},
               {"slot", "?slot_id=SLOT", 1}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int64_t task = Task("grouping");
    const int64_t a = Group(task, "A组", Lab(3));
    const int64_t b = Group(task, "B组", Lab(3));
    const int64_t a1 = Slot(task, a, 1);
    const int64_t a2 = Slot(task, a, 2);
    const int64_t b1 = Slot(task, b, 1);
    // This candidate is in group A and in slot a1, so every one of the filters covers it and the
    // checks after the call hold in all four cases.
    const int64_t kept_seat = Candidate(task, a, {.student_no = "1", .seat_no = "01", .slot = a1});
    Candidate(task, a, {.student_no = "2", .slot = a2});
    Candidate(task, b, {.student_no = "3", .slot = b1});
    std::string query = tc.query;
    // The search is case-sensitive, so it finds the placeholder and not the parameter name
    // "group_id" before it.
    if (auto at = query.find("GROUP"); at != std::string::npos) {
      query.replace(at, 5, std::to_string(a));
    }
    if (auto at = query.find("SLOT"); at != std::string::npos) {
      query.replace(at, 4, std::to_string(a1));
    }
    HttpResult r = Delete(Path(task, "/candidate-schedules" + query), manager_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json(), json({{"cleared", tc.cleared}}));
    EXPECT_EQ(SlotOf(kept_seat), std::nullopt);
    // Clearing takes the slot away but leaves the seat number, so the candidate can be placed
    // again on the same seat.
    EXPECT_EQ(SeatOf(kept_seat), "01");
  }
}

// Sends the same six changes to a running, a finished and a missing task. The bodies name a real
// group, slot and candidate, so the refusal can be put down to the task.
TEST_F(ExamScheduleApi, EveryChangeAnswersTheGuardWhileTheTaskRunsOrHasFinished) {
  const std::string csv = "student_no,group_name,slot_no\n1,A组,1\n";
  for (const std::string status : {"active", "finished", "missing"}) {
    SCOPED_TRACE(status);
    int64_t task = Task(status == "missing" ? "draft" : status);
    const int64_t group = Group(task, "A组", Lab(3));
    const int64_t slot = Slot(task, group, 1);
    const int64_t c = Candidate(task, group, {.student_no = "1", .class_name = "1班"});
    // The rows are first made for a draft task, which is then deleted, and the path is pointed at
    // an id that is not in use. The ids in the bodies are still filled in, so the 404 comes from
    // the task in the path.
    if (status == "missing") {
      Db().Exec("DELETE FROM exam_tasks WHERE id = $1", task);
      task = 987654;
    }
    // All replies are collected before any is checked. That works because none of the calls may
    // change anything, so an earlier one cannot influence a later one.
    const HttpResult replies[] = {
        Post(Path(task, "/candidate-schedules/auto-assign"), json::object()),
        Post(Path(task, "/candidate-schedules/by-class"),
             {{"exam_group_id", group}, {"exam_slot_id", slot}, {"class_name", "1班"}}),
        Post(Path(task, "/candidate-schedules/by-grade"),
             {{"exam_group_id", group}, {"exam_slot_id", slot}, {"grade", "九年级"}}),
        Batch(task, slot, {c}),
        Delete(Path(task, "/candidate-schedules")),
        Import(task, csv),
    };
    for (const HttpResult& r : replies) {
      if (status == "missing") {
        EXPECT_EQ(r.status, 404) << r.body;
        EXPECT_EQ(Err(r), "not found");
      } else {
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(Err(r), kGuard);
      }
    }
  }
  // The two reading routes have no placement to guard, but they must also answer 404 for an
  // unknown task and not an empty result.
  for (const std::string rest : {"/schedule-summary", "/candidate-schedules/export.csv"}) {
    HttpResult r = Get(Path(987654, rest));
    EXPECT_EQ(r.status, 404) << rest;
    EXPECT_EQ(Err(r), "not found");
  }
}

// A failing statement must give a 500 with the route's own short text, so that no database message
// reaches the client.
TEST_F(ExamScheduleApi, StorageFailuresAnswerTheRoutesTexts) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(3));
  const int64_t slot = Slot(task, group, 1);
  const int64_t c = Candidate(task, group, {.student_no = "S1"});
  {
    // The fault object lives until the end of this block, so the four requests below run while
    // writes to exam_candidates fail.
    StatementFault broken(Db(), "exam_candidates", StatementFault::kWrites);
    // The requests are sent while the array is being built, in the order written, and the loop
    // afterwards only looks at the stored replies. The import row is a valid one: a storage
    // failure has to end the import with 500 and not be listed as a refused row.
    const struct {
      const char* name;
      HttpResult reply;
      std::string error;
    } cases[] = {
        {"auto", Post(Path(task, "/candidate-schedules/auto-assign"), json::object()),
         "assign failed"},
        {"batch", Batch(task, slot, {c}), "assign failed"},
        {"clear", Delete(Path(task, "/candidate-schedules")), "clear failed"},
        {"import", Import(task, "S1,A组,1\n"), "import failed"},
    };
    for (const auto& tc : cases) {
      SCOPED_TRACE(tc.name);
      EXPECT_EQ(tc.reply.status, 500) << tc.reply.body;
      EXPECT_EQ(Err(tc.reply), tc.error);
    }
  }
  EXPECT_EQ(SlotOf(c), std::nullopt);
  {
    // The fault is on reads this time, since the summary and the export change nothing.
    StatementFault gone(Db(), "exam_slots", StatementFault::kReads);
    HttpResult r = Get(Path(task, "/schedule-summary"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "summary failed");
  }
  {
    StatementFault gone(Db(), "exam_candidates", StatementFault::kReads);
    HttpResult r = Get(Path(task, "/candidate-schedules/export.csv"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "export failed");
  }
}

// Four requests compete for one free place, two by list and two by class, so both routes have to
// respect the same limit at the same moment.
TEST_F(ExamScheduleApi, PlacementsRacingForTheLastPlaceLetExactlyOneIn) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(3));
  const int64_t slot = Slot(task, group, 1);
  // Two of the three places are taken for the whole test, which leaves one to race for.
  Candidate(task, group, {.student_no = "in-1", .slot = slot});
  Candidate(task, group, {.student_no = "in-2", .slot = slot});
  constexpr int kRacers = 4;
  // One race may happen to run in a harmless order, so it is repeated six times with new
  // candidates.
  for (int round = 0; round < 6; ++round) {
    std::vector<int64_t> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.push_back(Candidate(
          task, group, {.student_no = "r" + std::to_string(round) + "-" + std::to_string(i)}));
      // Gives each racer a class of its own, made from the id: candidate 42 gets "c42". The
      // by-class request then reaches exactly that racer and none from an earlier round.
      Db().Exec("UPDATE exam_candidates SET class_name = 'c' || id WHERE id = $1", racers.back());
    }
    std::atomic<int> ready{0};
    // The vector has its full size before the threads start, and each thread writes its own
    // element, so no lock is needed. The elements are read only after the joins.
    std::vector<HttpResult> replies(kRacers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRacers; ++i) {
      // The index is captured by value because the loop goes on changing it. The other locals can
      // be captured by reference, as the threads are joined before the round ends.
      threads.emplace_back([&, i] {
        // Each thread reports itself and waits until all four have, so the requests go out close
        // together and not one after the other as the threads start.
        ++ready;
        while (ready.load() < kRacers) std::this_thread::yield();
        // Half by the list, half by a class of one candidate each.
        replies[i] = i % 2 == 0 ? Batch(task, slot, {racers[i]}, manager_)
                                : Post(Path(task, "/candidate-schedules/by-class"),
                                       {{"exam_group_id", group},
                                        {"exam_slot_id", slot},
                                        {"class_name", "c" + std::to_string(racers[i])}});
      });
    }
    for (auto& t : threads) t.join();
    int won = 0;
    for (int i = 0; i < kRacers; ++i) {
      const HttpResult& r = replies[i];
      if (r.status == 200) {
        // A by-class request that came too late still answers 200 with "assigned" 0. Adding up the
        // counts is right where counting the 200 replies would find too many winners.
        won += r.Json()["assigned"].get<int>();
      } else {
        // A list refused by the full slot; a class walk stops before it and places none.
        EXPECT_EQ(i % 2, 0);
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(Err(r), "exam slot capacity reached");
      }
    }
    EXPECT_EQ(won, 1) << "round " << round;
    // Checks the table as well as the replies: a fourth candidate in the slot would mean that two
    // requests had counted the same free place.
    EXPECT_EQ(InSlot(slot), 3) << "round " << round;
    // Free the place again for the next round.
    Db().Exec(
        "UPDATE exam_candidates SET exam_slot_id = NULL WHERE exam_slot_id = $1"
        " AND student_no LIKE 'r%'",
        slot);
  }
}

// The cases run in order on the same candidate, and each changes the seat or the slot, so a file
// that was accepted but not applied would leave the old values and fail.
TEST_F(ExamScheduleApi, ImportReadsHeadersInAnyLanguageAndOrderOrPositionalRows) {
  const struct {
    const char* name;
    std::string csv;
    int64_t group_slot_no;
    std::string seat;
    std::string reply = R"({"imported":1,"failed":0})";
  } cases[] = {
      {"English", "student_no,group_name,slot_no,seat_no\nS1,A组,1,03\n", 1, "03"},
      {"Chinese, another order", "考位, 学籍号 ,场次号,分组\n04,S1,2,A组\n", 2, "04"},
      {"mixed", "座位,场次,学号,组名,备注\n05,1,S1,A组,x\n", 1, "05"},
      {"no header", "S1,A组,2,06\n", 2, "06"},
      {"seat column alone is no header", "seat_no,x,y\nS1,A组,1,07\n", 1, "07",
       R"({"imported":1,"failed":1,"errors":["line 1: student \"seat_no\" not found"]})"},
      {"multipart", FormFile("student_no,slot_no\nS1,2\n"), 2, "07"},
  };
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(3));
  const int64_t s1 = Slot(task, group, 1);
  const int64_t s2 = Slot(task, group, 2);
  const int64_t c = Candidate(task, group, {.student_no = "S1", .seat_no = "01"});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A multipart body begins with the two dashes of its boundary, and searching backwards from
    // position 0 tests just the beginning of the text.
    HttpResult r = tc.csv.rfind("--", 0) == 0
                       ? SendRaw("POST", Path(task, "/candidate-schedules/import"), tc.csv, kForm)
                       : Import(task, tc.csv);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, tc.reply);
    EXPECT_EQ(SlotOf(c), tc.group_slot_no == 1 ? s1 : s2);
    EXPECT_EQ(SeatOf(c), tc.seat);
  }
}

// A refusal names the row's line of the file (a header is line 1; blank lines and dropped rows
// count).
TEST_F(ExamScheduleApi, ImportNamesTheFilesLinesAndKeepsTheSeatOfARefusedRow) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", Lab(1));
  const int64_t a1 = Slot(task, a, 1);
  Candidate(task, a, {.student_no = "H", .slot = a1});  // a1 is full
  // Has seat 04 and will be named in a row that asks for 09 in the full slot, so a seat stored
  // before the refusal would be noticed.
  const int64_t refused = Candidate(task, a, {.student_no = "F", .seat_no = "04"});
  // Belongs to no group, so a row for this candidate without a group name has no group to fall
  // back on.
  const int64_t loose = Candidate(task, std::nullopt, {.student_no = "L"});

  // Positional, with a row without student number (dropped) and a blank line (skipped).
  HttpResult r = Import(task,
                        "Q,A组,1\n"
                        ",A组,1\n"
                        "\n"
                        "F,A组,1,09\n"
                        "L,,1\n"
                        "F,\" 无此组 \",1\n"
                        "F,A组,x\n");
  // The status depends on whether any row was placed: here none was, so it is 400, although the
  // counts and the list of errors are still in the reply.
  ASSERT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":0,"failed":5,"errors":[
      "line 1: student \"Q\" not found",
      "line 4: exam slot capacity reached",
      "line 5: group_name required",
      "line 6: group \"无此组\" not found",
      "line 7: slot_no required"]})"));
  EXPECT_EQ(SeatOf(refused), "04");
  EXPECT_EQ(SlotOf(refused), std::nullopt);

  // One row placed: 200 with the others listed.
  const int64_t a2 = Slot(task, a, 2);
  r = Import(task, "学号,分组,场次,座位\nL,A组,2,08\nF,A组,2\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":1,"failed":1,
      "errors":["line 3: exam slot capacity reached"]})"));
  EXPECT_EQ(SlotOf(loose), a2);
  EXPECT_EQ(SeatOf(loose), "08");
}

// A seat typed as "7" means the lab's seat "07". Comparing the plain text would miss a clash and
// would store a seat number the room does not have.
TEST_F(ExamScheduleApi, ImportStoresSeatsAsTheRoomsSeats) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", Lab(8));
  const int64_t a1 = Slot(task, a, 1);
  const int64_t moved = Candidate(task, a, {.student_no = "S1"});
  Candidate(task, a, {.student_no = "S2", .seat_no = "07", .slot = a1});
  // "7" is the seat "07" that S2 holds in the slot.
  HttpResult r = Import(task, "S1,A组,1,7\n");
  // The error shows "07" although the file said "7", so the seat was looked up before it was
  // checked against the slot.
  ASSERT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.Json()["errors"], json::array({"line 1: seat \"07\" taken in slot"}));
  r = Import(task, "S1,A组,1,6\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(SeatOf(moved), "06");
  EXPECT_EQ(SlotOf(moved), a1);
}

// Each file is refused as a whole, with one error and no list of lines, because no row could be
// read from it.
TEST_F(ExamScheduleApi, ImportRefusesFilesItCannotRead) {
  const int64_t task = Task();
  // The large file has 10 bytes of data and 4100 spaces, 4110 in all, just over the bound of 4096
  // set for this suite. An empty file in a form and an empty raw body get different texts. In "no
  // student numbers" both rows are dropped, the first because its only character is a space, so
  // nothing is left to import.
  const struct {
    const char* name;
    std::string body;
    std::string type;
    std::string error;
  } cases[] = {
      {"not UTF-8", "student_no,slot_no\nS\xff,1\n", "text/csv", "csv must be utf-8"},
      {"malformed quotes", "student_no,slot_no\n\"S1,1\n", "text/csv", ""},
      {"too large", "S1,A组,1\n" + std::string(4100, ' '), "text/csv", "csv too large"},
      {"empty file", FormFile(""), kForm, "empty csv body"},
      {"header only", "student_no,group_name,slot_no\n", "text/csv", "no data rows"},
      {"no student numbers", " ,A组,1\n,A组,2\n", "text/csv", "no data rows"},
      {"nothing", "", "text/csv", "no data rows"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    HttpResult r = SendRaw("POST", Path(task, "/candidate-schedules/import"), tc.body, tc.type);
    EXPECT_EQ(r.status, 400) << r.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << r.body;
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  // The file is read before the task: a missing task with an empty file still says so.
  EXPECT_EQ(Err(Import(987654, "")), "no data rows");
}

// The template and the export share one header line, and the import must be able to read what the
// export wrote.
TEST_F(ExamScheduleApi, TemplateAndExportWriteTheScheduleFile) {
  HttpResult t = Get(Path(Task(), "/candidate-schedules/import/template"), manager_);
  ASSERT_EQ(t.status, 200);
  EXPECT_EQ(t.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(t.headers.Get("Content-Disposition"),
            "attachment; filename=\"candidate_schedule_template.csv\"");
  // Numbers are written as ="01" with the quotes doubled for CSV. A spreadsheet then shows them as
  // text and does not turn 01 into 1.
  EXPECT_EQ(t.body,
            "student_no,group_name,slot_no,seat_no,name,class_name,grade\n"
            "\"=\"\"2025001\"\"\",A组-化学实验室,1,\"=\"\"01\"\"\",张三,1班,九年级\n"
            "\"=\"\"2025002\"\"\",A组-化学实验室,1,\"=\"\"02\"\"\",李四,1班,九年级\n");

  const int64_t task = Task();
  // The group with sort order 2 is created first, so the export has to sort by that order and not
  // by id.
  const int64_t second = Group(task, "二组", Lab(3), 2);
  // The comma in the name forces the export to quote the field. Read back without the quotes, the
  // name would split and shift the columns after it.
  const int64_t first = Group(task, "一组, 甲", Lab(3), 1);
  const int64_t slot = Slot(task, first, 3);
  Candidate(task, std::nullopt, {.student_no = "A", .name = "无组"});
  Candidate(
      task, second,
      {.student_no = "B", .seat_no = "01", .class_name = "2班", .grade = "八年级", .name = "乙"});
  Candidate(task, first, {.student_no = "D", .seat_no = "02", .slot = slot, .name = "丁"});
  // C has the same seat 02 as D in the same group, but D has a slot and C has none, so both rows
  // can stand side by side. C is written after D and must still be exported before it.
  Candidate(task, first, {.student_no = "C", .seat_no = "02", .name = "丙"});
  HttpResult e = Get(Path(task, "/candidate-schedules/export.csv"), proctor_);
  ASSERT_EQ(e.status, 200);
  EXPECT_EQ(e.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(e.headers.Get("Content-Disposition"),
            "attachment; filename=\"candidate_schedule_" + std::to_string(task) + ".csv\"");
  // Groups come in their sort order and the candidate without a group comes last. Letters such as
  // "B" are written plainly, while the seat numbers get the form that keeps their leading zero.
  EXPECT_EQ(e.body,
            "student_no,group_name,slot_no,seat_no,name,class_name,grade\n"
            "C,\"一组, 甲\",,\"=\"\"02\"\"\",丙,,\n"
            "D,\"一组, 甲\",3,\"=\"\"02\"\"\",丁,,\n"
            "B,二组,,\"=\"\"01\"\"\",乙,2班,八年级\n"
            "A,,,,无组,,\n");
  // The export reads back as an import: D's placement stands, the unscheduled rows name no slot.
  HttpResult r = Import(task, e.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json::parse(R"({"imported":1,"failed":3,"errors":[
      "line 2: slot_no required", "line 4: slot_no required", "line 5: group_name required"]})"));
}

// Compares the whole reply as text, which fixes the order of the fields and also which fields are
// left out, something a comparison of parsed JSON would not show as strictly.
TEST_F(ExamScheduleApi, SummaryCountsTheScheduleInItsReplyForm) {
  const int64_t task = Task();
  // The group's own paper subject, chemistry, is what the group entry must show, although its
  // first candidate is down for physics.
  const int64_t a = Group(task, "A组", Lab(2), 1, "chemistry");
  const int64_t b = Group(task, "B组", std::nullopt, 2);
  // Slot 2 is created before slot 1 and without a start time. The reply must list slot 1 first and
  // leave scheduled_start_at out for slot 2.
  const int64_t a2 = Slot(task, a, 2);
  const int64_t a1 = Slot(task, a, 1, "2030-05-01T08:00:00Z");
  Candidate(task, a,
            {.student_no = "1", .seat_no = "01", .slot = a1, .subject = "physics", .site = "一中"});
  // An empty subject is counted under "unknown", and with no site given this candidate is counted
  // under 未指定考点.
  Candidate(task, a, {.student_no = "2", .seat_no = "02", .subject = ""});
  // A site of blanks joins the candidate without a site in by_site, which makes 2 there. The entry
  // of group B, however, repeats the blanks as stored.
  Candidate(task, b, {.student_no = "3", .subject = "physics", .site = "  "});
  HttpResult r = Get(Path(task, "/schedule-summary"), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string id = std::to_string(task);
  // One of the three candidates has a slot, hence 1 assigned and 2 unassigned. Group B has no
  // slots and shows null, and with no paper subject its entry has no exam_subject field.
  EXPECT_EQ(
      r.body,
      R"({"task_id":)" + id +
          R"(,"total_candidates":3,"assigned_count":1,"unassigned_count":2,)"
          R"("by_subject":[{"exam_subject":"physics","total_candidates":2,"assigned_count":1},)"
          R"({"exam_subject":"unknown","total_candidates":1,"assigned_count":0}],)"
          R"("by_site":[{"exam_site_name":"一中","total_candidates":1,"assigned_count":1},)"
          R"({"exam_site_name":"未指定考点","total_candidates":2,"assigned_count":0}],)"
          R"("groups":[{"group_id":)" +
          std::to_string(a) +
          R"(,"group_name":"A组","exam_subject":"chemistry","exam_site_name":"一中",)"
          R"("total_candidates":2,"assigned_count":1,"unassigned_count":1,"slots":[)"
          R"({"slot_id":)" +
          std::to_string(a1) +
          R"(,"slot_no":1,"title":"第1场","scheduled_start_at":"2030-05-01T08:00:00Z",)"
          R"("candidate_count":1,"capacity":2},{"slot_id":)" +
          std::to_string(a2) +
          R"(,"slot_no":2,"title":"第2场","candidate_count":0,"capacity":2}]},)"
          R"({"group_id":)" +
          std::to_string(b) +
          R"(,"group_name":"B组","exam_site_name":"  ","total_candidates":1,)"
          R"("assigned_count":0,"unassigned_count":1,"slots":null}]})");

  // For a task without groups and candidates the three lists must be empty arrays and not null,
  // unlike the "slots" of a group that has none.
  HttpResult empty = Get(Path(Task(), "/schedule-summary"));
  EXPECT_EQ(empty.Json()["by_subject"], json::array());
  EXPECT_EQ(empty.Json()["by_site"], json::array());
  EXPECT_EQ(empty.Json()["groups"], json::array());
}

}  // namespace
}  // namespace orvella::testing
