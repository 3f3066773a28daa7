#include "internal/repository/questionbanks/question_bank.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class QuestionBankStore : public testing::StoreSuite {
 protected:
  QuestionBankStore() : StoreSuite({"question_bank_items", "question_banks", "experiments"}) {}

  static int64_t Bank(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO question_banks (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  static void Item(int64_t bank, int sort, const std::string& title, const std::string& points) {
    pool().Exec(
        "INSERT INTO question_bank_items (bank_id, title, sort_order, scoring_points,"
        " body_json) VALUES ($1, $2, $3, $4::jsonb, '{\"card_questions\":[]}')",
        bank, title, sort, points);
  }
};

TEST_F(QuestionBankStore, ReadsBankWithItemsInOrder) {
  const int64_t exp = pool()
                          .QueryRow("INSERT INTO experiments (name, subject, status)"
                                    " VALUES ('单摆', 'physics', 'enabled') RETURNING id")[0]
                          .as<int64_t>();
  const int64_t bank = Bank("期中卷");
  pool().Exec("UPDATE question_banks SET experiment_id = $2 WHERE id = $1", bank, exp);
  Item(bank, 2, "second", R"([{"id":"p1","max_score":1.5}])");
  Item(bank, 1, "first-a", R"([{"id":"p1","max_score":1.5},{"id":"p2"}])");
  Item(bank, 1, "first-b", "[]");

  const QuestionBank b = GetQuestionBank(store(), bank);
  EXPECT_EQ(b.name, "期中卷");
  EXPECT_EQ(b.status, kQuestionBankDraft);
  EXPECT_EQ(b.pass_score, 60);
  EXPECT_EQ(b.exam_duration_minutes, 90);
  EXPECT_EQ(b.compose_rules, "{}");
  EXPECT_EQ(b.experiment_name, "单摆");
  EXPECT_EQ(b.item_count, 3);
  EXPECT_EQ(b.total_score, 3);
  ASSERT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b.items[0].title, "first-a");
  EXPECT_EQ(b.items[1].title, "first-b");
  EXPECT_EQ(b.items[2].title, "second");
  EXPECT_EQ(b.items[0].body_json, R"({"card_questions": []})");
  EXPECT_EQ(b.items[0].updated_at, b.items[0].created_at);
}

TEST_F(QuestionBankStore, EmptyAndMissingBanks) {
  const int64_t bank = Bank("空卷");
  const QuestionBank b = GetQuestionBank(store(), bank);
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.item_count, 0);
  EXPECT_EQ(b.total_score, 0);
  try {
    GetQuestionBank(store(), bank + 100);
    FAIL() << "no error";
  } catch (const QuestionBankNotFound& e) {
    EXPECT_STREQ(e.what(), "question bank not found");
  }
}

TEST_F(QuestionBankStore, HeaderWithoutItems) {
  const int64_t bank = Bank("练习卷");
  pool().Exec("UPDATE question_banks SET status = 'enabled', paper_no = 'P-7' WHERE id = $1", bank);
  Item(bank, 1, "only", R"([{"id":"p1","max_score":4}])");

  const QuestionBank b = GetQuestionBankHeader(store(), bank);
  EXPECT_EQ(b.id, bank);
  EXPECT_EQ(b.name, "练习卷");
  EXPECT_EQ(b.paper_no, "P-7");
  EXPECT_EQ(b.status, kQuestionBankEnabled);
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.experiment_id, std::nullopt);
  EXPECT_THROW(GetQuestionBankHeader(store(), bank + 100), QuestionBankNotFound);
}

}  // namespace
}  // namespace orvella::repository
