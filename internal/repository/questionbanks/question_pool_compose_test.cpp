/*
 * Checks the body conversion on its own, with plain strings, and then the append against real
 * tables. The append tests build banks and pool items with direct SQL, which lets them set
 * statuses, subjects and bodies freely, and then read the inserted rows back to compare them with
 * the reported result. JSON is mostly compared after parsing, because key order and spacing differ
 * between the input, the dumped text and what jsonb gives back.
 */
#include "internal/repository/questionbanks/question_pool_compose.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/repository/questionbanks/question_bank.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using nlohmann::json;

TEST(PoolComposeBody, ConvertsPoolBodiesIntoBankItemValues) {
  PoolComposeBody empty = ParsePoolComposeBody("");
  EXPECT_EQ(empty.body_json, "{}");
  EXPECT_EQ(empty.scoring_points, "[]");
  EXPECT_EQ(empty.answer_card_type, "image");

  // An array, a bare text and an object whose answer_mode is a number all count as unreadable, so
  // each must come back character for character.
  for (const char* odd : {"[1,2]", R"("text")", R"({"answer_mode":3})"}) {
    PoolComposeBody b = ParsePoolComposeBody(odd);
    EXPECT_EQ(b.body_json, odd);
    EXPECT_EQ(b.scoring_points, "[]");
    EXPECT_EQ(b.answer_card_type, "image");
  }

  // Covers four rules at once: "tags" is dropped, the empty content_images list is kept because it
  // is not null, the missing answer_mode becomes "both", and the scoring points and card type
  // leave the body.
  PoolComposeBody b = ParsePoolComposeBody(
      R"({"card_questions":[{"id":"q1","type":"essay"}],"scoring_points":[{"id":"p1","max_score":2}],)"
      R"("answer_card_type":"text","tags":["x"],"content_images":[]})");
  EXPECT_EQ(json::parse(b.body_json),
            json::parse(R"({"card_questions":[{"id":"q1","type":"essay"}],"content_images":[],)"
                        R"("answer_mode":"both"})"));
  EXPECT_EQ(json::parse(b.scoring_points), json::parse(R"([{"id":"p1","max_score":2}])"));
  EXPECT_EQ(b.answer_card_type, "text");

  // An empty answer_card_type counts as absent, so "image" stays; a set answer_mode is kept as it
  // is.
  b = ParsePoolComposeBody(R"({"answer_mode":"card","answer_card_type":""})");
  EXPECT_EQ(json::parse(b.body_json), json::parse(R"({"answer_mode":"card"})"));
  EXPECT_EQ(b.answer_card_type, "image");
}

class PoolAppendStore : public testing::StoreSuite {
 protected:
  PoolAppendStore()
      : StoreSuite({"question_bank_items", "question_banks", "question_pool_items"}) {}

  static int64_t Bank(const std::string& subject, const std::string& status = "draft") {
    return pool()
        .QueryRow(
            "INSERT INTO question_banks (name, subject, status) VALUES ('卷', $1, $2)"
            " RETURNING id",
            subject, status)[0]
        .as<int64_t>();
  }
  // The defaults describe an item that any bank of the same subject accepts, so a test names only
  // the value that matters to it.
  static int64_t PoolItem(const std::string& title, const std::string& subject,
                          const std::string& status = "enabled", const std::string& body = "{}",
                          const std::string& type = "single_choice") {
    return pool()
        .QueryRow(
            "INSERT INTO question_pool_items (title, subject, status, body_json, question_type)"
            " VALUES ($1, $2, $3, $4::jsonb, $5) RETURNING id",
            title, subject, status, body, type)[0]
        .as<int64_t>();
  }
  // The fixed title 'old' lets a query tell rows that were there before from appended ones.
  static void Item(int64_t bank, int sort) {
    pool().Exec(
        "INSERT INTO question_bank_items (bank_id, title, sort_order) VALUES ($1, 'old', $2)", bank,
        sort);
  }
};

TEST_F(PoolAppendStore, AppendsCopiesAfterTheLastItemAndReportsSkips) {
  const int64_t bank = Bank("physics");
  // Starting at 4 instead of 1 shows that numbering follows the highest sort_order and not the
  // number of rows.
  Item(bank, 4);
  // A "draft" pool item is accepted, since only "disabled" is refused. Its empty type must become
  // "single_choice".
  const int64_t ok = PoolItem(
      "透镜", "physics", "draft",
      R"({"card_questions":[{"id":"q1"}],"scoring_points":[{"id":"p1","max_score":3}],"answer_card_type":"text"})",
      "");
  const int64_t disabled = PoolItem("旧题", "physics", "disabled");
  const int64_t chem = PoolItem("酸碱", "chemistry");
  const int64_t any = PoolItem("通用", "");
  // Moves the time back a day, so the check for the last hour at the end can pass only if the
  // append set updated_at.
  pool().Exec("UPDATE question_banks SET updated_at = now() - interval '1 day' WHERE id = $1",
              bank);

  // Six IDs give three copies and three skips: the kept ones are ok, any and ok again, numbered 5,
  // 6 and 7.
  PoolComposeResult r =
      AppendQuestionBankItemsFromPool(store(), bank, {ok, 999999, disabled, chem, any, ok});
  EXPECT_EQ(r.added, 3);
  EXPECT_EQ(r.skipped,
            (std::vector<std::string>{"#999999 不存在", "「旧题」已禁用", "「酸碱」学科不匹配"}));

  pg::Result rows = pool().Query(
      "SELECT title, question_type, sort_order, body_json::text, scoring_points::text,"
      " answer_card_type FROM question_bank_items WHERE bank_id = $1 AND title <> 'old'"
      " ORDER BY sort_order",
      bank);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].as<std::string>(), "透镜");
  EXPECT_EQ(rows[0][1].as<std::string>(), "single_choice");  // empty type
  EXPECT_EQ(rows[0][2].as<int>(), 5);
  EXPECT_EQ(json::parse(rows[0][3].as<std::string>()),
            json::parse(R"({"card_questions":[{"id":"q1"}],"answer_mode":"both"})"));
  EXPECT_EQ(json::parse(rows[0][4].as<std::string>()),
            json::parse(R"([{"id":"p1","max_score":3}])"));
  EXPECT_EQ(rows[0][5].as<std::string>(), "text");
  EXPECT_EQ(rows[1][0].as<std::string>(), "通用");
  EXPECT_EQ(rows[1][2].as<int>(), 6);
  EXPECT_EQ(rows[2][0].as<std::string>(), "透镜");  // a repeated ID is added again
  EXPECT_EQ(rows[2][2].as<int>(), 7);
  EXPECT_TRUE(pool()
                  .QueryRow("SELECT updated_at > now() - interval '1 hour' FROM question_banks"
                            " WHERE id = $1",
                            bank)[0]
                  .as<bool>());

  // A bank without a subject takes any subject.
  const int64_t open = Bank("", "disabled");
  // The bank is "disabled" here, which also shows that this status can still be edited.
  EXPECT_EQ(AppendQuestionBankItemsFromPool(store(), open, {chem}).added, 1);
}

TEST_F(PoolAppendStore, RefusesMissingAndEnabledBanks) {
  const int64_t item = PoolItem("题", "");
  const int64_t enabled = Bank("", "enabled");
  // The item would be accepted by subject and status, so only the bank's own status can cause the
  // refusal.
  EXPECT_THROW(AppendQuestionBankItemsFromPool(store(), enabled, {item}), QuestionBankNotEditable);
  EXPECT_THROW(AppendQuestionBankItemsFromPool(store(), 999999, {item}), QuestionBankNotFound);
  EXPECT_EQ(Count("question_bank_items"), 0);
  // An empty list touches nothing, not even a missing bank.
  EXPECT_EQ(AppendQuestionBankItemsFromPool(store(), 999999, {}).added, 0);
}

}  // namespace
}  // namespace orvella::repository
