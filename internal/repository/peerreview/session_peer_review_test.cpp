/*
 * Runs the peer review storage functions against a real database, from creating and closing tasks
 * to submitting reviews, summing them up and starting several at once. The fixture gives each test
 * a lab with one running lesson session, and its helpers add submissions, tasks and assignment
 * records to that session. Device IDs are the seat number behind "dev-", and the tests rely on
 * this when they submit as a certain reviewer.
 */
#include "internal/repository/peerreview/session_peer_review.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class PeerReviewStore : public testing::StoreSuite {
 protected:
  PeerReviewStore()
      : StoreSuite({"session_peer_review_assignments", "session_peer_review_tasks", "submissions",
                    "sessions", "labs"}) {}

  // The base setup comes first, then the lab, whose ID the session row needs.
  void SetUp() override {
    StoreSuite::SetUp();
    const int64_t lab =
        pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = pool()
                   .QueryRow(
                       "INSERT INTO sessions (lab_id, status, session_type)"
                       " VALUES ($1, 'running', 'lesson') RETURNING id",
                       lab)[0]
                   .as<int64_t>();
  }
  int64_t Submission(const std::string& seat) const {
    return pool()
        .QueryRow(
            "INSERT INTO submissions (session_id, device_id, seat_no, status)"
            " VALUES ($1, $2, $3, 'submitted') RETURNING id",
            session_, "dev-" + seat, seat)[0]
        .as<int64_t>();
  }
  // Leaves assignments_per_reviewer at 0, which is stored as 1. The session must have no active
  // task at this point, or the insert is refused.
  PeerReviewTask NewTask(const std::string& rubric = "") const {
    NewPeerReviewTask t;
    t.session_id = session_;
    t.assignment_mode = "random";
    t.display_mode = "window";
    t.rubric_snapshot = rubric;
    return CreatePeerReviewTask(store(), t);
  }
  // Builds the record only; nothing is stored. The status stays empty because the insert writes
  // "pending" itself.
  static PeerReviewAssignment Pair(const PeerReviewTask& t, const std::string& reviewer,
                                   int64_t target, const std::string& target_seat) {
    PeerReviewAssignment a;
    a.task_id = t.id;
    a.session_id = t.session_id;
    a.reviewer_device_id = "dev-" + reviewer;
    a.reviewer_seat_no = reviewer;
    a.target_submission_id = target;
    a.target_seat_no = target_seat;
    a.display_target_label = target_seat;
    return a;
  }

  int64_t session_ = 0;
};

TEST_F(PeerReviewStore, TasksAreCreatedReadAndClosedOnce) {
  for (int64_t n : {0, -3}) {
    NewPeerReviewTask t;
    t.session_id = session_;
    t.assignment_mode = "random";
    t.display_mode = "window";
    t.assignments_per_reviewer = n;
    PeerReviewTask task = CreatePeerReviewTask(store(), t);
    EXPECT_EQ(task.assignments_per_reviewer, 1);
    EXPECT_EQ(task.rubric_snapshot, "[]");
    EXPECT_EQ(task.status, "active");
    EXPECT_EQ(peerreview::ToJSON(ToPeerReviewTaskDTO(task))["rubric"], peerreview::ojson::array());
    EXPECT_FALSE(peerreview::ToJSON(PeerReviewSummary(store(), task.id)).contains("rubric_stats"));
    // Closing is needed for the second pass, as the session may have only one active task.
    ASSERT_TRUE(CloseActivePeerReviewTask(store(), session_).has_value());
  }
  EXPECT_FALSE(GetActivePeerReviewTask(store(), session_).has_value());
  // With nothing left to close the answer is an empty optional, not an exception.
  EXPECT_FALSE(CloseActivePeerReviewTask(store(), session_).has_value());
  const PeerReviewTask latest = GetLatestPeerReviewTaskForSession(store(), session_);
  EXPECT_EQ(latest.status, "closed");
  ASSERT_TRUE(latest.closed_at.has_value());
  EXPECT_TRUE(ToPeerReviewTaskDTO(latest).closed_at.has_value());
  EXPECT_THROW(GetLatestPeerReviewTaskForSession(store(), session_ + 99), NotFound);
  EXPECT_THROW(GetPeerReviewTask(store(), latest.id + 99), NotFound);
}

TEST_F(PeerReviewStore, AssignmentsAreSubmittedOnceByTheirReviewer) {
  const PeerReviewTask t = NewTask();
  const int64_t s2 = Submission("02");
  InsertPeerReviewAssignments(store(), {Pair(t, "01", s2, "02"), Pair(t, "03", s2, "02")});
  std::vector<PeerReviewAssignment> list = ListPeerReviewAssignments(store(), t.id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].status, "pending");
  EXPECT_EQ(list[0].rubric_scores, "");
  EXPECT_EQ(CountPeerReviewAssignmentsForTargetSeat(store(), t.id, "02"), 2);
  EXPECT_EQ(CountPeerReviewAssignmentsForTargetSeat(store(), t.id, "2"), 0);
  EXPECT_EQ(ListPeerReviewAssignmentsForReviewer(store(), t.id, "dev-03").size(), 1u);

  const int64_t id = list[0].id;
  // The refused attempt must leave the assignment pending, or the submit by the right terminal on
  // the next line would fail.
  EXPECT_THROW(SubmitPeerReviewAssignment(store(), id, "dev-03", "{}", "x", 1), NotFound);
  PeerReviewAssignment a = SubmitPeerReviewAssignment(store(), id, "dev-01", "", "好", 9);
  EXPECT_EQ(a.status, "submitted");
  EXPECT_EQ(a.rubric_scores, "{}");
  EXPECT_EQ(a.total_score, 9);
  ASSERT_TRUE(a.submitted_at.has_value());
  EXPECT_THROW(SubmitPeerReviewAssignment(store(), id, "dev-01", "{\"a\":1}", "再", 3), NotFound);
  // Read again to show that the refused second submit changed neither comment nor score.
  a = GetPeerReviewAssignment(store(), id);
  EXPECT_EQ(a.comment, "好");
  EXPECT_EQ(a.total_score, 9);

  // JSON null scores stay out of the terminal's form.
  a = SubmitPeerReviewAssignment(store(), list[1].id, "dev-03", "null", "", 0);
  EXPECT_FALSE(peerreview::ToJSON(ToPeerReviewAssignmentDTO(a)).contains("rubric_scores"));
  EXPECT_THROW(GetPeerReviewAssignment(store(), id + 99), NotFound);
}

TEST_F(PeerReviewStore, TheSummaryCountsRatesAndRubricPoints) {
  const PeerReviewTask t = NewTask(
      R"([{"id":"a","title":"读数","max_score":10},{"id":"z","title":"零分项","max_score":0}])");
  const int64_t s2 = Submission("02");
  const int64_t s3 = Submission("03");
  InsertPeerReviewAssignments(
      store(), {Pair(t, "01", s2, "02"), Pair(t, "03", s2, "02"), Pair(t, "01", s3, "03")});
  // Ordered by reviewer seat, then ID: list[0] is 01 reviewing 02, list[1] is 01 reviewing 03 and
  // list[2] is 03 reviewing 02. The submits below depend on these positions.
  auto list = ListPeerReviewAssignments(store(), t.id);
  ASSERT_EQ(list.size(), 3u);

  // All pending.
  peerreview::Summary s = PeerReviewSummary(store(), t.id);
  EXPECT_EQ(s.participation_rate, 0);
  EXPECT_EQ(s.avg_score, 0);
  EXPECT_TRUE(s.target_summaries.empty());
  // Three open assignments but two seats, since 01 appears twice and is listed once.
  EXPECT_EQ(s.pending_reviewers.size(), 2u);

  // Seat 01 reviews 02 (8, scores 7.9) and seat 03 reviews 02 (9, JSON null scores, blank
  // comment); 01's review of 03 stays pending.
  SubmitPeerReviewAssignment(store(), list[0].id, "dev-01", R"({"a":7.9})", " 很好 ", 8);
  SubmitPeerReviewAssignment(store(), list[2].id, "dev-03", "null", "  ", 9);
  s = PeerReviewSummary(store(), t.id);
  EXPECT_EQ(s.assignments_total, 3);
  EXPECT_EQ(s.assignments_submitted, 2);
  EXPECT_DOUBLE_EQ(s.participation_rate, 66.7);
  // (8 + 9) / 2; the pending review has no part in it.
  EXPECT_DOUBLE_EQ(s.avg_score, 8.5);
  ASSERT_EQ(s.target_summaries.size(), 1u);
  EXPECT_EQ(s.target_summaries[0].target_submission_id, s2);
  EXPECT_EQ(s.target_summaries[0].review_count, 2);
  EXPECT_DOUBLE_EQ(s.target_summaries[0].avg_score, 8.5);
  // The first comment lost its outer blanks and the blank one was dropped.
  EXPECT_EQ(s.target_summaries[0].comments, (std::vector<std::string>{"很好"}));
  // Seat 01 has submitted one review but still owes the one of 03.
  EXPECT_EQ(s.pending_reviewers, (std::vector<std::string>{"01"}));
  ASSERT_EQ(s.reviewer_rows.size(), 3u);
  EXPECT_EQ(s.reviewer_rows[0].reviewer_seat_no, "01");
  EXPECT_EQ(s.reviewer_rows[2].reviewer_seat_no, "03");
  for (const auto& row : s.reviewer_rows) {
    if (row.assignment_id == list[0].id) {
      // 7.9 was submitted; the parsed score is the whole number 7.
      EXPECT_EQ(row.rubric_scores.at("a"), 7);
      EXPECT_EQ(row.comment, "很好");
    }
  }
  ASSERT_EQ(s.rubric_stats.size(), 2u);
  EXPECT_EQ(s.rubric_stats[0].id, "a");
  EXPECT_EQ(s.rubric_stats[0].correct_count, 0);
  // Neither review reaches the maximum of 10: one gave 7, and the JSON null counts as 0.
  EXPECT_EQ(s.rubric_stats[0].wrong_count, 2);
  EXPECT_DOUBLE_EQ(s.rubric_stats[0].avg_score, 3.5);  // (7 + 0) / 2
  EXPECT_EQ(s.rubric_stats[1].wrong_count, 2);         // full marks 0: a 0 is still wrong
}

TEST_F(PeerReviewStore, AStartIsOneStepAndOneAtATime) {
  const int64_t s2 = Submission("02");
  NewPeerReviewTask nt;
  nt.session_id = session_;
  nt.assignment_mode = "random";
  nt.display_mode = "window";

  // A failed insert of the assignments leaves no task.
  PeerReviewStartStep step = PeerReviewStartStep::kCreateTask;
  // Stands in for a task that does not exist yet. Its ID stays 0, and the start puts the real one
  // into each assignment.
  PeerReviewTask bad;
  bad.session_id = session_;
  // No submission has the ID s2 + 999, so the task's insert succeeds and the assignments' insert
  // fails, which is the case where the task has to be rolled back.
  EXPECT_ANY_THROW(StartPeerReviewTask(store(), nt, {Pair(bad, "01", s2 + 999, "09")}, &step));
  EXPECT_EQ(step, PeerReviewStartStep::kSaveAssignments);
  EXPECT_EQ(Count("session_peer_review_tasks"), 0);
  EXPECT_EQ(Count("session_peer_review_assignments"), 0);

  // Starts at once: exactly one stores its task and assignment.
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The threads share nt and bad but only read them, and the counters are atomic. Only the
    // refusal is caught: any other exception would leave the thread's function and end the
    // program.
    threads.emplace_back([&] {
      try {
        StartPeerReviewTask(store(), nt, {Pair(bad, "01", s2, "02")}, nullptr);
        ++started;
      } catch (const PeerReviewAlreadyActive&) {
        ++refused;
      }
    });
  }
  // All threads must be done before the counters and tables are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(refused.load(), 3);
  EXPECT_EQ(Count("session_peer_review_tasks"), 1);
  EXPECT_EQ(Count("session_peer_review_assignments"), 1);
  const auto active = GetActivePeerReviewTask(store(), session_);
  ASSERT_TRUE(active.has_value());
  // Finding the assignment under the active task's ID shows that the 0 from the helper was
  // replaced.
  EXPECT_EQ(ListPeerReviewAssignments(store(), active->id).size(), 1u);
}

}  // namespace
}  // namespace orvella::repository
