// The sheets the exam analytics read: each submitted sheet once, with its own slot's candidate.
#include "internal/repository/examresults/analytics_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::ExamCandidateSeed;

class AnalyticsAnswers : public testing::StoreSuite {
 protected:
  AnalyticsAnswers()
      : StoreSuite({"exam_checkins", "exam_candidates", "exam_slots", "exam_groups", "exam_tasks",
                    "session_exam_answers", "submissions", "sessions", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    task_ = testing::SeedExamTask(pool(), "active");
    lab_ = testing::SeedExamLab(pool(), 3);
    group_ = testing::SeedExamGroup(pool(), task_, "一组", lab_);
  }

  // A slot of the group holding a fresh exam session of the room.
  std::pair<int64_t, int64_t> SlotWithSession(int slot_no) {
    const int64_t slot = testing::SeedExamSlot(pool(), task_, group_, slot_no);
    const int64_t session = pool()
                                .QueryRow(
                                    "INSERT INTO sessions (lab_id, title, status, session_type)"
                                    " VALUES ($1, '场次', 'finished', 'exam') RETURNING id",
                                    lab_)[0]
                                .as<int64_t>();
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, session);
    return {slot, session};
  }
  int64_t Candidate(const std::string& name, const std::string& seat, std::optional<int64_t> slot,
                    const std::string& home_school) {
    const int64_t id = testing::SeedExamCandidate(
        pool(), task_, group_,
        {.student_no = "S-" + name, .seat_no = seat, .slot = slot, .name = name});
    pool().Exec("UPDATE exam_candidates SET home_school_name = $2 WHERE id = $1", id, home_school);
    return id;
  }
  int64_t Seat(const std::string& no) {
    return pool()
        .QueryRow("SELECT id FROM seats WHERE lab_id = $1 AND seat_no = $2", lab_, no)[0]
        .as<int64_t>();
  }
  void Sheet(int64_t session, const std::string& seat, const std::string& status) {
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status, submitted_at)"
        " VALUES ($1, $2, $3, $4, now())",
        session, Seat(seat), "dev-" + seat, status);
  }
  void Submission(int64_t session, const std::string& seat, int score) {
    pool().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score)"
        " VALUES ($1, $2, $3, 'reviewed', $4)",
        session, "dev-" + seat, seat, score);
  }

  int64_t task_ = 0, lab_ = 0, group_ = 0;
};

// Two slots of one room reuse the seat numbers: each sheet is read once and names the candidate
// of its own slot (a seated check-in first, then the slot's planned candidate, then one planned
// without a slot), never another slot's.
TEST_F(AnalyticsAnswers, EachSheetOnceWithItsOwnSlotsCandidate) {
  const auto [slot1, s1] = SlotWithSession(1);
  const auto [slot2, s2] = SlotWithSession(2);
  Candidate("甲", "01", slot1, "一中");
  Candidate("乙", "01", slot2, " 二中 ");
  Candidate("丙", "02", std::nullopt, "三中");  // planned without a slot
  Candidate("丁", "02", slot1, "");
  const int64_t walk_in = Candidate("戊", "", std::nullopt, "五中");
  pool().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, '02')",
      task_, slot2, group_, walk_in);

  for (int64_t s : {s2, s1}) {
    Sheet(s, "02", "submitted");
    Sheet(s, "01", "submitted");
  }
  Sheet(s1, "03", "draft");  // not handed in: not read
  Submission(s1, "01", 75);
  Submission(s1, "03", 40);  // a terminal's submission without a handed-in sheet
  Submission(s2, "02", 90);

  const std::vector<ExamAnalyticsAnswer> rows = ListExamAnalyticsAnswers(store(), {s1, s2});
  struct Want {
    int64_t session;
    const char* seat;
    const char* name;
    const char* home;
    std::optional<int64_t> score;
  };
  const std::vector<Want> want = {{s1, "01", "甲", "一中", 75},
                                  {s1, "02", "丁", "", std::nullopt},
                                  {s2, "01", "乙", " 二中 ", std::nullopt},
                                  {s2, "02", "戊", "五中", 90}};
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].session_id, want[i].session);
    EXPECT_EQ(rows[i].seat_no, want[i].seat);
    EXPECT_EQ(rows[i].student_name, want[i].name);
    EXPECT_EQ(rows[i].home_school_name, want[i].home);
    EXPECT_EQ(rows[i].score, want[i].score);
    EXPECT_EQ(rows[i].device_id, std::string("dev-") + want[i].seat);
    EXPECT_EQ(rows[i].delivered_items_json, "null");
  }
  EXPECT_EQ(rows[0].submission_status, "reviewed");
  EXPECT_EQ(rows[1].submission_status, "");

  // The slot-less candidate is the seat's when the slot plans nobody there.
  pool().Exec("DELETE FROM exam_candidates WHERE name = '丁'");
  EXPECT_EQ(ListExamAnalyticsAnswers(store(), {s1})[1].student_name, "丙");
  EXPECT_TRUE(ListExamAnalyticsAnswers(store(), {}).empty());
}

}  // namespace
}  // namespace orvella::repository
