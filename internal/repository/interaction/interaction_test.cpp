/*
 * Runs the interaction queries and the peer-review totals against a real database. The fixture
 * makes a fresh lab and session for each test, and its helpers insert rows directly, which allows
 * states and times that the repository functions would refuse. The tests then compare counts,
 * refusal texts and listed rows, often adding rows in a second session to show that they stay out
 * of the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "internal/repository/interaction/hand_raise.h"
#include "internal/repository/interaction/peer_review.h"

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The helpers insert through the pool and skip the repository's checks, so a test can set up any
// status at once. They are const because they change only the database, not the fixture.
class InteractionStore : public testing::StoreSuite {
 protected:
  InteractionStore()
      : StoreSuite({"session_interactions", "session_peer_review_assignments",
                    "session_peer_review_tasks", "submissions", "sessions", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    // Needs lab_ from the step before, since the new session refers to it.
    session_ = Session();
    // The users table is not among those named to the suite, so the teacher may already exist. The
    // update on conflict makes RETURNING give the id in that case too, where DO NOTHING would
    // return no row.
    teacher_ = pool()
                   .QueryRow(
                       "INSERT INTO users (username, role) VALUES ('hand-t', 'teacher')"
                       " ON CONFLICT (username) DO UPDATE SET role = EXCLUDED.role"
                       " RETURNING id")[0]
                   .as<int64_t>();
  }
  int64_t Session() const {
    return pool()
        .QueryRow("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                  lab_)[0]
        .as<int64_t>();
  }
  // The terminal follows from the seat, "05" giving "dev-05", so a seat can hold only one "raised"
  // row per session under the unique index.
  void HandRaise(int64_t session, const std::string& seat, const std::string& status) const {
    pool().Exec(
        "INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status)"
        " VALUES ($1, $2, 'dev-' || $2, 'hand_raise', $3)",
        session, seat, status);
  }
  void Flower(int64_t session, const std::string& seat, int64_t delta) const {
    pool().Exec(
        "INSERT INTO session_interactions (session_id, seat_no, device_id, kind, status,"
        " payload) VALUES ($1, $2, 'dev-' || $2, 'flower', 'awarded',"
        " jsonb_build_object('comment', '', 'delta', $3::bigint))",
        session, seat, delta);
  }
  int64_t Task(int64_t session) const {
    return pool()
        .QueryRow(
            "INSERT INTO session_peer_review_tasks (session_id, status, assignment_mode)"
            " VALUES ($1, 'closed', 'random') RETURNING id",
            session)[0]
        .as<int64_t>();
  }
  // Each call makes its own submission as the target, with a device_id drawn from a sequence so
  // that no two calls share one. An empty `total` stands for an assignment without a score.
  void Assignment(int64_t task, int64_t session, const std::string& status,
                  std::optional<int64_t> total) const {
    const int64_t sub = pool()
                            .QueryRow(
                                "INSERT INTO submissions (session_id, device_id) VALUES"
                                " ($1, 'sub-' || nextval('submissions_id_seq')) RETURNING id",
                                session)[0]
                            .as<int64_t>();
    pool().Exec(
        "INSERT INTO session_peer_review_assignments (task_id, session_id,"
        " target_submission_id, status, total_score) VALUES ($1, $2, $3, $4, $5)",
        task, session, sub, status, total);
  }

  int64_t lab_ = 0;
  int64_t session_ = 0;
  int64_t teacher_ = 0;
};

TEST_F(InteractionStore, HandRaiseAndFlowerFigures) {
  // Nothing yet: zeros and an empty map.
  SessionInteractionCounts t = SessionInteractionTotals(store(), session_);
  // None of these figures can be negative here, so a sum of zero shows that each one is zero.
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
  // Two raises on seat "05" and two on "06" make 4, one in each status, of which only the handled
  // one counts as handled. The flowers are 2 + 3 = 5, both on seat "03", so one seat has flowers.
  EXPECT_EQ(t.hand_raises, 4);
  EXPECT_EQ(t.hand_raises_handled, 1);
  EXPECT_EQ(t.flowers, 5);
  EXPECT_EQ(t.seats_with_flowers, 1);

  std::map<std::string, SeatInteractionStats> by = InteractionStatsBySeat(store(), session_);
  ASSERT_EQ(by.size(), 3u);
  auto eq = [&](const std::string& seat, int64_t raises, int64_t handled, int64_t flowers) {
    // Uses at(), which throws for a missing seat; operator[] would insert zeros and could hide the
    // gap.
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
  // The braces make the product 64-bit. The total is 4294967295, beyond a signed 32-bit integer,
  // so a narrower sum anywhere on the way would show.
  EXPECT_EQ(t.flowers, int64_t{2147483647} * 2 + 1);
  EXPECT_EQ(t.seats_with_flowers, 2);
  EXPECT_EQ(InteractionStatsBySeat(store(), session_).at("01").flower_count,
            int64_t{2147483647} * 2);
}

// The refusal text of `f`, "" when it succeeds.
template <class F>
std::string Refusal(F&& f) {
  // A HandRaiseCooldown is caught here too, being derived from HandRaiseRefused. Any other
  // exception, NotFound included, passes through and fails the test.
  try {
    f();
  } catch (const HandRaiseRefused& e) {
    return e.what();
  }
  return "";
}

// Takes terminal d1 through raise, cancel, cooldown, second raise, resolve and third raise, while
// d2 keeps one hand raised throughout. The steps build on each other: the final pending list
// depends on all of them.
TEST_F(InteractionStore, HandRaiseLifecycleAndCooldown) {
  EXPECT_FALSE(GetActiveHandRaise(store(), session_, "d1"));
  // Cancel without a raised hand refuses and starts no cooldown.
  EXPECT_EQ(Refusal([&] { CancelHandRaise(store(), session_, "d1"); }), "not raised");
  EXPECT_EQ(HandRaiseCooldownRemaining(store(), session_, "d1").count(), 0);

  const SessionInteraction raised = CreateHandRaise(store(), session_, "07", "d1");
  EXPECT_EQ(raised.status, "raised");
  EXPECT_EQ(raised.kind, "hand_raise");
  EXPECT_EQ(raised.seat_no, "07");
  EXPECT_FALSE(raised.actor_user_id);
  EXPECT_EQ(GetActiveHandRaise(store(), session_, "d1")->id, raised.id);
  EXPECT_EQ(Refusal([&] { CreateHandRaise(store(), session_, "07", "d1"); }), "already raised");
  // Another terminal and another session are independent.
  EXPECT_EQ(Refusal([&] { CreateHandRaise(store(), session_, "08", "d2"); }), "");
  EXPECT_FALSE(GetActiveHandRaise(store(), Session(), "d1"));

  const SessionInteraction cancelled = CancelHandRaise(store(), session_, "d1");
  EXPECT_EQ(cancelled.id, raised.id);
  EXPECT_EQ(cancelled.status, "cancelled");
  // A moment has passed since the cancel, so slightly under 15 s is left; that is cut to 14, and
  // the added one gives 15.
  EXPECT_EQ(Refusal([&] { CreateHandRaise(store(), session_, "07", "d1"); }),
            "cooldown: wait 15 seconds");
  // 4.5 s after the cancel: 10.5 s left, whole seconds plus one.
  pool().Exec(
      "UPDATE session_interactions SET updated_at = now() - interval '4.5 seconds'"
      " WHERE id = $1",
      raised.id);
  EXPECT_EQ(Refusal([&] { CreateHandRaise(store(), session_, "07", "d1"); }),
            "cooldown: wait 11 seconds");
  // Moves the cancel time back instead of sleeping. At a full 15 s nothing is left, so the next
  // raise goes through.
  pool().Exec(
      "UPDATE session_interactions SET updated_at = now() - interval '15 seconds'"
      " WHERE id = $1",
      raised.id);
  const SessionInteraction again = CreateHandRaise(store(), session_, "07", "d1");
  EXPECT_NE(again.id, raised.id);

  // A resolved hand may be raised again at once; resolving twice finds nothing.
  const SessionInteraction handled =
      ResolveHandRaise(store(), session_, again.id, "handled", teacher_);
  EXPECT_EQ(handled.status, "handled");
  // The newest cancel is still the one moved back 15 s, and the handled row does not count toward
  // a cooldown.
  EXPECT_EQ(Refusal([&] { CreateHandRaise(store(), session_, "07", "d1"); }), "");
  // One row is already handled and the other cancelled, so neither is raised any more and both
  // give NotFound.
  EXPECT_THROW(ResolveHandRaise(store(), session_, again.id, "ignored", teacher_), NotFound);
  EXPECT_THROW(ResolveHandRaise(store(), session_, raised.id, "handled", teacher_), NotFound);
  // The row is no longer raised either, but the status is checked first, so the refusal is about
  // the status and not NotFound.
  EXPECT_EQ(Refusal([&] { ResolveHandRaise(store(), session_, again.id, "raised", teacher_); }),
            "invalid status");
  const int64_t other = Session();
  const SessionInteraction foreign = CreateHandRaise(store(), other, "07", "d1");
  // The hand is raised, but in another session, so its id alone is not enough to resolve it.
  EXPECT_THROW(ResolveHandRaise(store(), session_, foreign.id, "handled", std::nullopt), NotFound);

  // Pending: the raised rows of the session, oldest first.
  const std::vector<SessionInteraction> pending = ListPendingHandRaises(store(), session_);
  // What remains is d2's hand from the start and d1's third raise, in that order.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].device_id, "d2");
  EXPECT_EQ(pending[1].device_id, "d1");
  EXPECT_TRUE(ListPendingHandRaises(store(), 999999).empty());
}

// Several threads may pass the check for a raised hand before any of them inserts. Whether a loser
// is stopped by that check or by the unique index, it must see the same text.
TEST_F(InteractionStore, OneRaisedHandUnderSimultaneousRaises) {
  constexpr int kRaises = 8;
  std::atomic<int> created{0}, refused{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRaises; ++i) {
    threads.emplace_back([&] {
      try {
        CreateHandRaise(store(), session_, "01", "dev");
        ++created;
      } catch (const HandRaiseRefused& e) {
        if (std::string(e.what()) == "already raised")
          ++refused;
        else
          ++failed;
      } catch (...) {
        // An exception that left the thread function would end the whole process, so unexpected
        // ones are counted here and reported after the join.
        ++failed;
      }
    });
  }
  // The threads hold references to the local counters, so they must all finish before the counters
  // are read or go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(refused.load(), kRaises - 1);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(ListPendingHandRaises(store(), session_).size(), 1u);
}

TEST_F(InteractionStore, FlowersAndSummaries) {
  EXPECT_EQ(FlowerCountForSeat(store(), session_, "03"), 0);
  EXPECT_TRUE(ListFlowerSummaries(store(), session_).empty());
  // The delta of 0 is stored as 1, which is why seat "03" adds up to 1 + 3 = 4 further down.
  const SessionInteraction f = AwardFlower(store(), session_, "03", "dev-a", 0, "好", teacher_);
  EXPECT_EQ(f.kind, "flower");
  EXPECT_EQ(f.status, "awarded");
  EXPECT_EQ(f.actor_user_id, teacher_);
  // Compared as parsed JSON, so the key order and spacing of the database's text do not matter.
  const nlohmann::json payload = nlohmann::json::parse(f.payload);
  EXPECT_EQ(payload, (nlohmann::json{{"comment", "好"}, {"delta", 1}}));
  AwardFlower(store(), session_, "03", "dev-b", 3, "", std::nullopt);
  // Each delta alone is already beyond 32 bits, so this covers storing a large delta as well as
  // summing two of them to 6000000000.
  AwardFlower(store(), session_, "10", "dev-c", int64_t{3000000000}, "", std::nullopt);
  AwardFlower(store(), session_, "10", "dev-c", int64_t{3000000000}, "", std::nullopt);
  // Same seat and terminal in another session; if it leaked in, seat "03" would show 9 instead of
  // 4.
  AwardFlower(store(), Session(), "03", "dev-a", 5, "", std::nullopt);
  EXPECT_EQ(FlowerCountForSeat(store(), session_, "03"), 4);
  EXPECT_EQ(FlowerCountForSeat(store(), session_, "10"), int64_t{6000000000});
  const std::vector<FlowerSeatSummary> list = ListFlowerSummaries(store(), session_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].seat_no, "03");
  EXPECT_EQ(list[0].device_id, "dev-b");  // the greatest terminal ID of the seat
  EXPECT_EQ(list[0].flower_count, 4);
  EXPECT_EQ(list[1].seat_no, "10");
  EXPECT_EQ(list[1].flower_count, int64_t{6000000000});
}

TEST_F(InteractionStore, PeerReviewTotalsAcrossTasks) {
  PeerReviewTotals t = PeerReviewReportTotals(store(), session_);
  EXPECT_EQ(t.assignments, 0);
  EXPECT_EQ(t.submitted, 0);
  // With no scores to average the result is 0, not an error or a NaN.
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
  // Only submitted rows with a total enter the average: (8 + 9) / 2 = 8.5. The submitted row
  // without one still counts in `submitted`, but dividing by all 3 would give about 5.7.
  EXPECT_DOUBLE_EQ(t.avg_score, 8.5);

  // Rounded half away from zero: 8, 9, 8, 8 give 8.25 → 8.3; 1, 2, 2, 2 give 1.75 → 1.8;
  // 1, 2, 2, 2, 2, 2 give 1.833… → 1.8.
  Assignment(first, session_, "submitted", 8);
  Assignment(first, session_, "submitted", 8);
  // 8.25 is exact in binary, so this is a true tie; rounding half to even would give 8.2 and fail
  // here.
  EXPECT_DOUBLE_EQ(PeerReviewReportTotals(store(), session_).avg_score, 8.3);
  // Each score gets a task of its own, so the average has to span all tasks of the session.
  for (int i = 0; i < 3; ++i) Assignment(Task(other), other, "submitted", 2);
  EXPECT_DOUBLE_EQ(PeerReviewReportTotals(store(), other).avg_score, 1.8);
  for (int i = 0; i < 2; ++i) Assignment(Task(other), other, "submitted", 2);
  // The sum is now 11 over 6 rows, about 1.83, which checks that values below the half round down.
  EXPECT_DOUBLE_EQ(PeerReviewReportTotals(store(), other).avg_score, 1.8);
}

}  // namespace
}  // namespace orvella::repository
