#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "internal/repository/interaction/hand_raise.h"
#include "internal/repository/interaction/peer_review.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class InteractionStore : public testing::StoreSuite {
 protected:
  InteractionStore()
      : StoreSuite({"session_interactions", "session_peer_review_assignments",
                    "session_peer_review_tasks", "submissions", "sessions", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    session_ = Session();
  }
  int64_t Session() const {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                  lab_)[0]
        .as<int64_t>();
  }
  void HandRaise(int64_t session, const std::string& seat, const std::string& status) const {
    pool().Exec("INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status)"
                " VALUES ($1, $2, 'dev-' || $2, 'hand_raise', $3)",
                session, seat, status);
  }
  void Flower(int64_t session, const std::string& seat, int64_t delta) const {
    pool().Exec("INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status,"
                " payload) VALUES ($1, $2, 'dev-' || $2, 'flower', 'awarded',"
                " jsonb_build_object('comment', '', 'delta', $3::bigint))",
                session, seat, delta);
  }
  int64_t Task(int64_t session) const {
    return pool()
        .QueryRow("INSERT INTO session_peer_review_tasks (session_id, status, assignment_mode)"
                  " VALUES ($1, 'closed', 'random') RETURNING id",
                  session)[0]
        .as<int64_t>();
  }
  void Assignment(int64_t task, int64_t session, const std::string& status,
                  std::optional<int64_t> total) const {
    const int64_t sub = pool()
                            .QueryRow("INSERT INTO submissions (session_id, device_id) VALUES"
                                      " ($1, 'sub-' || nextval('submissions_id_seq')) RETURNING id",
                                      session)[0]
                            .as<int64_t>();
    pool().Exec("INSERT INTO session_peer_review_assignments (task_id, session_id,"
                " target_submission_id, status, total_score) VALUES ($1, $2, $3, $4, $5)",
                task, session, sub, status, total);
  }

  int64_t lab_ = 0;
  int64_t session_ = 0;
};

TEST_F(InteractionStore, HandRaiseAndFlowerFigures) {
  // Nothing yet: zeros and an empty map.
  SessionInteractionCounts t = SessionInteractionTotals(store(), session_);
  EXPECT_EQ(t.hand_raises + t.hand_raises_handled + t.flowers + t.seats_with_flowers, 0);
  EXPECT_TRUE(InteractionStatsBySeat(store(), session_).empty());

  Flower(session_, "03", 2);
  Flower(session_, "03", 3);
  HandRaise(session_, "05", "handled");
  HandRaise(session_, "05", "cancelled");
  HandRaise(session_, "06", "ignored");
  HandRaise(session_, "06", "raised");
  const int64_t other = Session();  // another session's rows count nowhere here
  Flower(other, "03", 7);
  HandRaise(other, "05", "handled");

  t = SessionInteractionTotals(store(), session_);
  EXPECT_EQ(t.hand_raises, 4);
  EXPECT_EQ(t.hand_raises_handled, 1);
  EXPECT_EQ(t.flowers, 5);
  EXPECT_EQ(t.seats_with_flowers, 1);

  std::map<std::string, SeatInteractionStats> by = InteractionStatsBySeat(store(), session_);
  ASSERT_EQ(by.size(), 3u);
  auto eq = [&](const std::string& seat, int64_t raises, int64_t handled, int64_t flowers) {
    const SeatInteractionStats& s = by.at(seat);
    EXPECT_EQ(s.hand_raise_count, raises) << seat;
    EXPECT_EQ(s.hand_raise_handled_count, handled) << seat;
    EXPECT_EQ(s.flower_count, flowers) << seat;
  };
  eq("03", 0, 0, 5);
  eq("05", 2, 1, 0);
  eq("06", 2, 0, 0);
}

TEST_F(InteractionStore, FlowerSumsBeyondThirtyTwoBits) {
  Flower(session_, "01", 2147483647);
  Flower(session_, "01", 2147483647);
  Flower(session_, "02", 1);
  const SessionInteractionCounts t = SessionInteractionTotals(store(), session_);
  EXPECT_EQ(t.flowers, int64_t{2147483647} * 2 + 1);
  EXPECT_EQ(t.seats_with_flowers, 2);
  EXPECT_EQ(InteractionStatsBySeat(store(), session_).at("01").flower_count,
            int64_t{2147483647} * 2);
}

TEST_F(InteractionStore, PeerReviewTotalsAcrossTasks) {
  PeerReviewTotals t = PeerReviewReportTotals(store(), session_);
  EXPECT_EQ(t.assignments, 0);
  EXPECT_EQ(t.submitted, 0);
  EXPECT_EQ(t.avg_score, 0);

  // Two tasks: 8 and 9 submitted, a submitted one without a total, two pending ones (one with a
  // stray total that must not count).
  const int64_t first = Task(session_);
  const int64_t second = Task(session_);
  Assignment(first, session_, "submitted", 8);
  Assignment(first, session_, "pending", std::nullopt);
  Assignment(second, session_, "submitted", 9);
  Assignment(second, session_, "submitted", std::nullopt);
  Assignment(second, session_, "pending", 100);
  const int64_t other = Session();
  Assignment(Task(other), other, "submitted", 1);

  t = PeerReviewReportTotals(store(), session_);
  EXPECT_EQ(t.assignments, 5);
  EXPECT_EQ(t.submitted, 3);
  EXPECT_DOUBLE_EQ(t.avg_score, 8.5);

  // Rounded half away from zero: 8, 9, 8, 8 give 8.25 → 8.3; 1, 2, 2, 2 give 1.75 → 1.8;
  // 1, 2, 2, 2, 2, 2 give 1.833… → 1.8.
  Assignment(first, session_, "submitted", 8);
  Assignment(first, session_, "submitted", 8);
  EXPECT_DOUBLE_EQ(PeerReviewReportTotals(store(), session_).avg_score, 8.3);
  for (int i = 0; i < 3; ++i) Assignment(Task(other), other, "submitted", 2);
  EXPECT_DOUBLE_EQ(PeerReviewReportTotals(store(), other).avg_score, 1.8);
  for (int i = 0; i < 2; ++i) Assignment(Task(other), other, "submitted", 2);
  EXPECT_DOUBLE_EQ(PeerReviewReportTotals(store(), other).avg_score, 1.8);
}

}  // namespace
}  // namespace orvella::repository
