/*
 * Exercises the two staff review reads on rows seeded by the harness and by direct SQL. The
 * fixture's helpers write recognised sheets and finished jobs straight into their tables, so
 * states can be set up without running a job through the queue. One test covers which sheets a
 * task lists and in what order, the other which job's results a seat shows.
 */
#include "internal/repository/omranswer/omr_answer.h"

#include <gtest/gtest.h>

#include "internal/repository/submissions/submission.h"
#include "tests/harness/answer_card_seat.h"
#include "tests/harness/classroom.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class OmrReviewStore : public testing::StoreSuite {
 protected:
  OmrReviewStore()
      : StoreSuite({"omr_answer_results", "omr_answer_jobs", "session_exam_answers", "submissions",
                    "exam_slot_group_sessions", "exam_slots", "exam_groups", "exam_tasks",
                    "session_devices", "sessions", "question_bank_items", "question_banks",
                    "client_devices", "seats", "labs", "experiments"}) {}

  // A recognised sheet of the seat: the state the worker leaves (the sheet's row is written by
  // its own store; only the recognition columns are set here).
  void Sheet(int64_t session, int64_t seat, const char* omr_status, std::optional<int> score) {
    // A null status is stored as SQL null, which is a different case from the text "none". The
    // list has a condition for each.
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, omr_status, omr_objective_score)"
        " VALUES ($1, $2, $3, $4)",
        session, seat, omr_status ? std::optional<std::string>(omr_status) : std::nullopt, score);
  }

  // A done job of the seat with one result row per key.
  int64_t DoneJob(int64_t session, int64_t seat, const char* finished_at,
                  const std::vector<std::string>& keys) {
    // A null finished_at makes a "done" job without a finish time, the case that the read's NULLS
    // LAST decides.
    const int64_t job =
        pool()
            .QueryRow(
                "INSERT INTO omr_answer_jobs (session_id, seat_id, question_bank_id, status,"
                " finished_at) VALUES ($1, $2, 1, 'done', $3::timestamptz) RETURNING id",
                session, seat,
                finished_at ? std::optional<std::string>(finished_at) : std::nullopt)[0]
            .as<int64_t>();
    for (const std::string& k : keys) {
      // The stored answer is the JSON string "A", with its quotes. needs_review is left to the
      // column's default.
      pool().Exec(
          "INSERT INTO omr_answer_results (job_id, session_id, seat_id, question_key,"
          " detected_answer, confidence) VALUES ($1, $2, $3, $4, '\"A\"', 0.5)",
          job, session, seat, k);
    }
    return job;
  }
};

TEST_F(OmrReviewStore, ListsTheTasksRecognisedSheets) {
  const testing::AnswerCardSeat a = testing::SeedAnswerCardSeat(store(), "omrrev");
  // A second room of the slot, whose session exam day mapped to its group.
  const testing::Classroom b = testing::BuildClassroom(
      store(),
      {.name = "二室", .seat_nos = {"02", "01", "03"}, .prefix = "omrrevb", .type = "exam"});
  const int64_t group_b = testing::SeedExamGroup(pool(), a.task, "二组", b.lab);
  // Links b's session to the task through the group mapping, the second half of the query's UNION.
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3)",
      a.slot, group_b, b.session);
  // Another task's session is never listed.
  const testing::Classroom other = testing::BuildClassroom(
      store(), {.name = "别处", .seat_nos = {"01"}, .prefix = "omrrevc", .type = "exam"});
  const int64_t other_task = testing::SeedExamTask(pool(), "active");
  const int64_t og = testing::SeedExamGroup(pool(), other_task, "组", other.lab);
  // Here the session hangs on the slot itself, the first half of the UNION, but under the other
  // task.
  pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1",
              testing::SeedExamSlot(pool(), other_task, og, 1), other.session);
  // Recognised and scored, so that only the task filter can keep it out of the list.
  Sheet(other.session, other.seats[0], "done", 3);

  // The missing score has to come back as 0, and so does the missing submission.
  Sheet(a.session, a.seat, "needs_review", std::nullopt);
  Sheet(b.session, b.seats[0], "done", 4);   // "02"
  Sheet(b.session, b.seats[1], "none", 1);   // "01": never recognised
  Sheet(b.session, b.seats[2], nullptr, 1);  // "03": no state
  // Two rows of seat "02": its terminal's, and one of a terminal replaced during the exam (the
  // store writes such a second row only through a terminal swap, so it is written here).
  const int64_t s1 = GetOrCreateSubmissionBySeat(store(), b.session, "02", b.devices[0]).id;
  const int64_t s2 = pool()
                         .QueryRow(
                             "INSERT INTO submissions (session_id, device_id, seat_no)"
                             " VALUES ($1, 'replaced-terminal', '02') RETURNING id",
                             b.session)[0]
                         .as<int64_t>();
  ASSERT_NE(s1, s2);
  // Only the first submission gets a score, which lets the checks below tell the two rows of seat
  // "02" apart.
  pool().Exec("UPDATE submissions SET omr_score = 4 WHERE id = $1", s1);

  const std::vector<OmrReviewItem> got = ListOmrReviewByTask(store(), a.task);
  // Two sheets make three rows: the one in room a has no submission and appears once, the one at
  // "02" appears once for each of its two submissions. The sheets with "none" and with no state
  // drop out.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].seat_no, "01");
  EXPECT_EQ(got[0].session_id, a.session);
  EXPECT_EQ(got[0].omr_status, "needs_review");
  EXPECT_EQ(got[0].omr_objective_score, 0);
  EXPECT_EQ(got[0].submission_id, 0);
  // The sheet's own score repeats on both rows, whichever submission stands beside it.
  for (int i : {1, 2}) {
    EXPECT_EQ(got[i].seat_no, "02");
    EXPECT_EQ(got[i].session_id, b.session);
    EXPECT_EQ(got[i].omr_objective_score, 4);
  }
  // Rows of one sheet come by submission ID. The checks do not assume which of the two is lower,
  // hence min, max and the choice by s1 < s2.
  EXPECT_EQ(got[1].submission_id, std::min(s1, s2));
  EXPECT_EQ(got[2].submission_id, std::max(s1, s2));
  EXPECT_EQ((s1 < s2 ? got[1] : got[2]).omr_score, 4);
  EXPECT_EQ((s1 < s2 ? got[2] : got[1]).omr_score, 0);

  // A task that was given no slots yields an empty list, not an error.
  EXPECT_TRUE(ListOmrReviewByTask(store(), testing::SeedExamTask(pool(), "draft")).empty());
}

TEST_F(OmrReviewStore, DetailShowsTheLatestDoneJob) {
  const testing::AnswerCardSeat a = testing::SeedAnswerCardSeat(store(), "omrdet");
  // With no job at all the read is empty and does not throw.
  EXPECT_TRUE(ListOmrAnswerResultsBySeat(store(), a.session, a.seat).empty());
  DoneJob(a.session, a.seat, "2026-01-01T08:00:00Z", {"old"});
  // Inserted after "old", so it has the later ID, yet its missing finish time must rank it below
  // the dated jobs.
  DoneJob(a.session, a.seat, nullptr, {"unfinished"});
  // The keys are given out of order, so the result shows the read's own sorting.
  const int64_t latest =
      DoneJob(a.session, a.seat, "2026-01-02T08:00:00Z", {"1:q2", "1:q10", "1:q1"});
  // Leaves detected_answer out, so the column is SQL null and the read has to turn it into the
  // text "null".
  pool().Exec(
      "INSERT INTO omr_answer_results (job_id, session_id, seat_id, question_key, needs_review)"
      " VALUES ($1, $2, $3, '1:q3', true)",
      latest, a.session, a.seat);
  // A newer job that is not done does not count.
  pool().Exec(
      "INSERT INTO omr_answer_jobs (session_id, seat_id, question_bank_id, status, finished_at)"
      " VALUES ($1, $2, 1, 'failed', now())",
      a.session, a.seat);
  const std::vector<OmrReviewQuestion> got = ListOmrAnswerResultsBySeat(store(), a.session, a.seat);
  std::vector<std::string> keys;
  for (const OmrReviewQuestion& q : got) keys.push_back(q.question_key);
  // Keys compare as text: at the fourth character "1" comes before "2", so "1:q10" stands ahead of
  // "1:q2". The absence of "old" and "unfinished" shows that results of different jobs are not
  // mixed.
  EXPECT_EQ(keys, (std::vector<std::string>{"1:q1", "1:q10", "1:q2", "1:q3"}));
  // The answer comes back as raw JSON, so the quotes are part of the value.
  EXPECT_EQ(got[0].detected_answer, R"("A")");
  EXPECT_FLOAT_EQ(got[0].confidence, 0.5f);
  EXPECT_EQ(got[3].detected_answer, "null");
  EXPECT_TRUE(got[3].needs_review);
}

}  // namespace
}  // namespace orvella::repository
