/*
 * Checks the difficulty formula on its own, then the counters and the once-per-sheet claim against
 * a real database. The store tests share a fixture that inserts a fresh question bank, and they
 * read the results back through ListDifficultyStatsByBank or plain SQL.
 */
#include "internal/repository/questionbanks/difficulty.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

TEST(ComputeDifficultyAuto, ShareOfWrongFromTenAnswers) {
  struct Case {
    int64_t wrong, answered;
    std::optional<double> want;
  };
  // The cases sit on both sides of the limit of ten answers: 9 of 9 wrong still has no difficulty,
  // while 0 of 10 has one and it is zero, which differs from none. In the last case 1/32 is
  // 0.03125, scaled to 312.5, which rounds to 313 and gives 0.0313.
  for (const Case& c : std::vector<Case>{{3, 10, 0.3},
                                         {4, 11, 0.3636},
                                         {1, 12, 0.0833},
                                         {2, 3, std::nullopt},
                                         {9, 9, std::nullopt},
                                         {0, 10, 0.0},
                                         {10, 10, 1.0},
                                         // 1/16 = 0.0625 exactly: the half rounds away from zero.
                                         {1, 16, 0.0625},
                                         {1, 32, 0.0313}}) {
    // Exact comparison of doubles works here because a whole number divided by 10000.0 yields the
    // same double as the decimal literal.
    EXPECT_EQ(ComputeDifficultyAuto(c.wrong, c.answered), c.want) << c.wrong << "/" << c.answered;
  }
}

class DifficultyStore : public testing::StoreSuite {
 protected:
  DifficultyStore()
      : StoreSuite({"question_difficulty_stats", "session_exam_answers", "sessions", "labs",
                    "question_banks"}) {}
  void SetUp() override {
    // The base class sets up first, since the insert below already uses its pool.
    StoreSuite::SetUp();
    bank_ = pool()
                .QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
                .as<int64_t>();
  }
  int64_t bank_ = 0;
};

TEST_F(DifficultyStore, TenthAnswerSetsTheDifficulty) {
  // Nine answers in one call (one id repeated), then the tenth on its own.
  std::vector<DifficultyDelta> nine;
  // The values 0 to 5 of i are correct and 6 to 8 wrong, hence 6 correct and 3 wrong below.
  for (int i = 0; i < 9; ++i) nine.push_back({"q1", i < 6});
  nine.push_back({"", false});  // no card question id: skipped
  ApplyDifficultyDeltas(store(), bank_, nine);
  auto stats = ListDifficultyStatsByBank(store(), bank_);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats["q1"].answered_count, 9);
  EXPECT_EQ(stats["q1"].wrong_count, 3);
  EXPECT_EQ(stats["q1"].correct_count, 6);
  EXPECT_FALSE(stats["q1"].difficulty_auto);
  EXPECT_TRUE(stats["q1"].last_answered_at);

  // The stored 3 wrong of 9 become 4 of 10, which reaches the limit and gives 0.4. The same call
  // starts a separate row for q2.
  ApplyDifficultyDeltas(store(), bank_, {{"q1", false}, {"q2", true}});
  stats = ListDifficultyStatsByBank(store(), bank_);
  EXPECT_EQ(stats["q1"].answered_count, 10);
  EXPECT_EQ(stats["q1"].difficulty_auto, 0.4);
  EXPECT_EQ(stats["q2"].answered_count, 1);
  EXPECT_EQ(stats["q2"].bank_id, bank_);

  ApplyDifficultyDeltas(store(), bank_, {});
  EXPECT_EQ(Count("question_difficulty_stats"), 2);
}

TEST_F(DifficultyStore, ASheetIsCountedOnce) {
  const int64_t lab =
      pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
  const int64_t session =
      pool()
          .QueryRow("INSERT INTO sessions (lab_id) VALUES ($1) RETURNING id", lab)[0]
          .as<int64_t>();
  const int64_t sheet = pool()
                            .QueryRow(
                                "INSERT INTO session_exam_answers (session_id, seat_id,"
                                " status) VALUES ($1, 1, 'submitted') RETURNING id",
                                session)[0]
                            .as<int64_t>();
  EXPECT_TRUE(RecordSheetDifficulty(store(), sheet, bank_, {{"q1", true}}));
  // The flag is already set, so the same answers are not added again and the count stays at 1.
  EXPECT_FALSE(RecordSheetDifficulty(store(), sheet, bank_, {{"q1", true}}));
  EXPECT_EQ(ListDifficultyStatsByBank(store(), bank_)["q1"].answered_count, 1);
  EXPECT_TRUE(
      pool().QueryRow("SELECT difficulty_stats_recorded FROM session_exam_answers")[0].as<bool>());

  // A failed count rolls the claim back: the sheet stays uncounted.
  pool().Exec("UPDATE session_exam_answers SET difficulty_stats_recorded = false");
  // The flag was just reset, so the claim can succeed again; the bank id is one this test never
  // inserted, and the flag must read false after the throw.
  EXPECT_ANY_THROW(RecordSheetDifficulty(store(), sheet, bank_ + 1000, {{"q1", true}}));
  EXPECT_FALSE(
      pool().QueryRow("SELECT difficulty_stats_recorded FROM session_exam_answers")[0].as<bool>());
}

}  // namespace
}  // namespace orvella::repository
