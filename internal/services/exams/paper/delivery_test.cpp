/*
 * Checks the paper delivery from its arithmetic up to its stored rows. The first tests need no
 * database: they pin the seeds, compare number sequences and follow items and options through
 * shuffling, writing, reading and key removal. The PaperDelivery tests then run DeliverPaper
 * against real tables, where the sheet row decides between a stored and a fresh delivery. Items
 * are mostly compared by ID, because the helpers number them in paper order.
 */
#include "internal/services/exams/paper/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/services/exams/paper/delivered.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::exampaper {
namespace {

using nlohmann::json;
using repository::QuestionBankItem;

// The literal pins the tag, the order of the IDs and their byte layout; a change to one of them
// would give running seats another order when their paper is computed again.
TEST(DeliverySeed, IsFNV1aOverTagAndLittleEndianIDs) {
  EXPECT_EQ(DeliverySeed(1, 2, 3), static_cast<int64_t>(0xe74003f188c05bc9ULL));
  EXPECT_NE(DeliverySeed(1, 2, 3), DeliverySeed(1, 3, 3));
  EXPECT_EQ(PoolSeed(10, 2, 7), 10 * 31 + 2 * 17 + 7);
  // The product wraps to 2^63 - 31, so the test expects the unsigned result and not a saturated
  // one.
  EXPECT_EQ(PoolSeed(INT64_MAX, 0, 0),
            static_cast<int64_t>(static_cast<uint64_t>(INT64_MAX) * 31u));
}

TEST(DeliverySource, SameSeedSameSequenceAndResidueRule) {
  // The third seed lies one modulus above the first and so shares its residue and whole sequence;
  // 43 has another residue and must part from it.
  Source a(42), b(42), c(42 + 2147483647LL), d(43);
  bool differs = false;
  // 2000 draws go round the 607 state words more than three times, so both indices wrap and words
  // already overwritten are read again.
  for (int i = 0; i < 2000; ++i) {
    const int64_t x = a.Int63();
    ASSERT_GE(x, 0);
    EXPECT_EQ(x, b.Int63());
    EXPECT_EQ(x, c.Int63());
    differs = differs || x != d.Int63();
  }
  EXPECT_TRUE(differs);
  // A zero residue and a negative seed still give working sources.
  Source z(0), n(-5);
  // Seed 0 is replaced by the fixed nonzero seed and -5 starts from 2147483642, so their first
  // numbers differ.
  EXPECT_NE(z.Int63(), n.Int63());
  Source r(7);
  // Five is no power of two, so the bounds are tested where the multiply-and-reject draw has a
  // value to reject.
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = r.Int31n(5);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 5);
  }
}

// IDs and sort orders both run from 1 to n, which lets a test tell an item's original place from
// its ID after a shuffle.
std::vector<QuestionBankItem> Items(int n) {
  std::vector<QuestionBankItem> out;
  for (int i = 1; i <= n; ++i) {
    QuestionBankItem it;
    it.id = i;
    it.bank_id = 9;
    it.title = "题" + std::to_string(i);
    it.question_type = "practical";
    it.body_json = "{}";
    it.answer_card_type = "image";
    it.scoring_points = "[]";
    it.sort_order = i;
    out.push_back(it);
  }
  return out;
}

// Reduces a delivery to its order, the one thing the shuffle tests compare.
std::vector<int64_t> IDs(const std::vector<QuestionBankItem>& items) {
  std::vector<int64_t> out;
  for (const auto& it : items) out.push_back(it.id);
  return out;
}

TEST(ApplyDeliveryRules, ShufflesItemsStablyPerSeed) {
  const auto items = Items(12);
  // With both flags off the seed must have no effect.
  EXPECT_EQ(IDs(ApplyDeliveryRules(items, false, false, 5)), IDs(items));
  const auto a = IDs(ApplyDeliveryRules(items, true, false, DeliverySeed(1, 1, 9)));
  const auto again = IDs(ApplyDeliveryRules(items, true, false, DeliverySeed(1, 1, 9)));
  // Only the seat differs from the draw above, so this shows that neighbours get different orders.
  const auto b = IDs(ApplyDeliveryRules(items, true, false, DeliverySeed(1, 2, 9)));
  EXPECT_EQ(a, again);
  EXPECT_NE(a, b);
  // Sorting the shuffled IDs must give the original list back, which shows that no item was lost
  // or doubled.
  std::vector<int64_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, IDs(items));
  // Sort orders travel with their items.
  for (const auto& it : ApplyDeliveryRules(items, true, false, 77)) EXPECT_EQ(it.sort_order, it.id);
}

// Finds a question by ID, not by position. The body must hold "card_questions"; an unknown ID
// gives null, whose size of 0 fails the size check in the caller.
json Options(const std::string& body, const std::string& qid) {
  const json parsed = json::parse(body);
  for (const auto& q : parsed["card_questions"]) {
    if (q["id"] == qid) return q["options"];
  }
  return nullptr;
}

// The body mixes one question that must be shuffled with two that must not: a true/false question,
// left out by its type, and a single choice with just one option.
TEST(ShuffleOptionsInBody, OnlyChoiceQuestionsWithSeveralOptions) {
  const json body = json::parse(R"({"card_questions": [
      {"id": "q1", "type": "multi_choice", "options": [{"id": "o1", "text": "甲"},
        {"id": "o2", "text": "乙"}, {"id": "o3", "text": "丙"}, {"id": "o4", "text": "丁"},
        {"id": "o5", "text": "戊"}]},
      {"id": "q2", "type": "true_false", "options": [{"id": "o1", "text": "对"},
        {"id": "o2", "text": "错"}]},
      {"id": "q3", "type": "single_choice", "options": [{"id": "o1", "text": "唯一"}]}]})");
  const std::string raw = body.dump();
  std::set<std::string> orders;
  for (int64_t seed = 1; seed <= 20; ++seed) {
    const std::string out = ShuffleOptionsInBody(raw, seed);
    // A second call with the same seed must repeat the text exactly, since a seat's paper may be
    // computed more than once.
    EXPECT_EQ(out, ShuffleOptionsInBody(raw, seed));
    const json q1 = Options(out, "q1");
    ASSERT_EQ(q1.size(), 5u);
    std::string order;
    for (const auto& o : q1) {
      // Each option keeps its id and text together.
      const int n = o["id"].get<std::string>()[1] - '0';
      // Indexed by the digit in the option's ID, so "o3" must still carry the third text. Slot 0
      // is a filler because the IDs start at 1.
      const char* texts[] = {"", "甲", "乙", "丙", "丁", "戊"};
      EXPECT_EQ(o["text"], texts[n]);
      // Builds a key such as "o3o1o5o2o4", so the set counts distinct orders.
      order += o["id"].get<std::string>();
    }
    orders.insert(order);
    // Compared as parsed JSON: shuffling q1 rewrites the whole body, so the text around untouched
    // questions may change too.
    EXPECT_EQ(Options(out, "q2"), Options(raw, "q2"));
    EXPECT_EQ(Options(out, "q3"), Options(raw, "q3"));
  }
  // Five options have 120 orders, so 20 seeds should give well over five; a shuffle that ignored
  // its seed would give one.
  EXPECT_GT(orders.size(), 5u);

  // Nothing to shuffle: the bytes come back as given.
  const std::string tf =
      R"({"card_questions":[{"id":"q1","type":"true_false","options":["对","错"]}]} )";
  // The blank after the closing brace would vanish if the body were written anew, so equality
  // proves that the given bytes came back.
  EXPECT_EQ(ShuffleOptionsInBody(tf, 3), tf);
  EXPECT_EQ(ShuffleOptionsInBody(R"({"title_segments": []})", 3), R"({"title_segments": []})");
  // Unreadable text also takes the path without card questions and is returned as it is.
  EXPECT_EQ(ShuffleOptionsInBody("not json", 3), "not json");
}

// Covers the stored form in both directions, since a seat's later requests are served from what
// the reader makes of the writer's text.
TEST(DeliveredItems, MarshalAndParseRoundTrip) {
  EXPECT_EQ(MarshalDeliveredItems({}), "[]");
  EXPECT_TRUE(ParseDeliveredItems("null").empty());
  EXPECT_TRUE(ParseDeliveredItems("").empty());
  auto items = Items(2);
  items[0].body_json = R"({"card_questions":[{"id":"q1","type":"essay"}]})";
  items[0].scoring_points = R"([{"title":"a","max_score":2}])";
  // The time has a fraction of 123456 microseconds, which a format in whole seconds would lose.
  items[0].created_at = items[0].updated_at =
      std::chrono::system_clock::time_point(std::chrono::microseconds(1765000000123456));
  const auto back = ParseDeliveredItems(MarshalDeliveredItems(items));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].id, 1);
  EXPECT_EQ(back[0].bank_id, 9);
  EXPECT_EQ(json::parse(back[0].body_json), json::parse(items[0].body_json));
  // Compared as JSON because the reader dumps members in sorted order: "max_score" comes back
  // ahead of "title".
  EXPECT_EQ(json::parse(back[0].scoring_points), json::parse(items[0].scoring_points));
  EXPECT_EQ(back[0].created_at, items[0].created_at);
  EXPECT_EQ(back[1].title, "题2");
}

// Puts a blank with an answer in each place that can hold one, so a place left out of
// HideAnswerKey fails its own check.
TEST(WithoutAnswerKey, HidesEveryAnswerAndKeepsTheRest) {
  const json blank = {{"type", "blank"}, {"id", "b1"}, {"answer", "5"}};
  // The same blank without the "answer" member: a cleared answer is expected to be absent, not
  // written as an empty string.
  const json hidden = {{"type", "blank"}, {"id", "b1"}};
  const json text = {{"type", "text"}, {"text", "看"}};
  QuestionBankItem item;
  item.id = 4;
  item.title = "综合";
  item.body_json = json{{"title_segments", {text, blank}},
                        {"card_questions",
                         {{{"id", "q1"},
                           {"type", "single_choice"},
                           {"title", "选"},
                           {"options", {{{"id", "o1"}, {"text", "甲"}, {"content", {blank}}}}},
                           {"stem_segments", {blank}},
                           {"hint_segments", {text, blank}},
                           {"description_segments", {blank}},
                           {"standard_answer", "o1"},
                           {"explanation_segments", {text}}}}}}
                       .dump();
  // The bare 3 is no object and must survive beside the point that loses its "rubric_detail".
  item.scoring_points = R"([{"id":"p1","title":"读数","max_score":2,"rubric_detail":"看刻度"},3])";
  const QuestionBankItem out = WithoutAnswerKey(item);
  const json body = json::parse(out.body_json);
  EXPECT_EQ(body["title_segments"], json({text, hidden}));
  const json q = body["card_questions"][0];
  EXPECT_FALSE(q.contains("standard_answer"));
  EXPECT_FALSE(q.contains("explanation_segments"));
  EXPECT_EQ(q["stem_segments"], json({hidden}));
  EXPECT_EQ(q["hint_segments"], json({text, hidden}));
  EXPECT_EQ(q["description_segments"], json({hidden}));
  EXPECT_EQ(q["options"][0]["content"], json({hidden}));
  // Texts that are not the key stay, or the student could not read the choices.
  EXPECT_EQ(q["options"][0]["text"], "甲");
  EXPECT_EQ(q["title"], "选");
  EXPECT_EQ(json::parse(out.scoring_points),
            json::parse(R"([{"id":"p1","title":"读数","max_score":2},3])"));
  EXPECT_EQ(out.id, 4);
  EXPECT_EQ(out.title, "综合");

  // Scoring points that are no list stay as they are.
  for (const std::string& raw : {std::string("{}"), std::string("broken"), std::string("")}) {
    // The three cases differ: "{}" is JSON but no list, while "broken" and the empty text do not
    // parse at all.
    EXPECT_EQ(HideRubricDetails(raw), raw);
  }
  // A stored delivery loses the key item by item; none stored stays none.
  const json delivered = json::parse(DeliveredItemsWithoutAnswerKey(MarshalDeliveredItems({item})));
  ASSERT_EQ(delivered.size(), 1u);
  // The stored list must give the same body as the single item, so both routes hide the same
  // members.
  EXPECT_EQ(delivered[0]["body_json"], body);
  // A sheet without a delivery must not turn into one with an empty list.
  EXPECT_EQ(DeliveredItemsWithoutAnswerKey("null"), "null");
  EXPECT_EQ(DeliveredItemsWithoutAnswerKey(""), "");
}

// Rules that are absent or null must mean a fixed, unshuffled paper.
TEST(DeliveryRules, ReadFromComposeRules) {
  EXPECT_FALSE(ReadDeliveryRules("").pool_random);
  EXPECT_FALSE(ReadDeliveryRules("null").shuffle_item_order);
  const DeliveryRules r = ReadDeliveryRules(
      R"({"delivery_mode":"pool_random","shuffle_item_order":true,"shuffle_option_order":true})");
  EXPECT_TRUE(r.pool_random);
  EXPECT_TRUE(r.shuffle_item_order);
  EXPECT_TRUE(r.shuffle_option_order);
  // These two cases set the mode and the lock against each other; the lock decides both times.
  EXPECT_FALSE(
      ReadDeliveryRules(R"({"delivery_mode":"pool_random","lock_items":true})").pool_random);
  EXPECT_TRUE(ReadDeliveryRules(R"({"delivery_mode":"fixed","lock_items":false})").pool_random);
}

// ---- Over the store

class PaperDelivery : public testing::StoreSuite {
 protected:
  PaperDelivery()
      : StoreSuite({"session_exam_answers", "sessions", "seats", "labs", "question_bank_items",
                    "question_banks"}) {}
  // Inserts the lab first because the session and the seat carry its ID. The paper turns on the
  // item shuffle only, so a delivery needs no pool.
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
    session_ = Id("INSERT INTO sessions (lab_id, session_type, status) VALUES (" +
                  std::to_string(lab_) + ", 'exam', 'running') RETURNING id");
    seat_ = Id("INSERT INTO seats (lab_id, seat_no) VALUES (" + std::to_string(lab_) +
               ", '01') RETURNING id");
    bank_ =
        Id("INSERT INTO question_banks (name, status, compose_rules) VALUES ('卷', 'enabled',"
           " '{\"shuffle_item_order\": true}') RETURNING id");
    for (int i = 1; i <= 8; ++i) {
      pool().Exec(
          "INSERT INTO question_bank_items (bank_id, title, sort_order) VALUES ($1, $2, $3)", bank_,
          "题" + std::to_string(i), i);
    }
  }
  // Reads the first column of the returned row, so the statement has to end in RETURNING id.
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // A NULL delivery reads as empty text, which is how the last test tells that nothing was stored.
  std::string Stored() const {
    return pool()
        .QueryRow(
            "SELECT COALESCE(delivered_items_json::text, '') FROM session_exam_answers"
            " WHERE session_id = $1 AND seat_id = $2",
            session_, seat_)[0]
        .as<std::string>();
  }
  // The paper is loaded again on each call, so edits made between two deliveries do reach
  // DeliverPaper. The null pool rules out a draw.
  std::vector<int64_t> Deliver(int64_t seat) const {
    const auto paper = repository::GetQuestionBank(store(), bank_);
    return IDs(DeliverPaper(store(), paper, session_, seat, "dev-1", nullptr));
  }
  int64_t lab_ = 0, session_ = 0, seat_ = 0, bank_ = 0;
};

// Shows that the stored row, not the seed, keeps a seat's paper steady once the paper itself is
// edited.
TEST_F(PaperDelivery, FirstDeliveryIsStoredAndReusedAfterEdits) {
  const auto first = Deliver(seat_);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(ParseDeliveredItems(Stored()).size(), 8u);
  EXPECT_EQ(pool()
                .QueryRow("SELECT status, device_id, question_bank_id FROM session_exam_answers")[0]
                .as<std::string>(),
            "draft");
  // The paper changes; the seat keeps what it got.
  pool().Exec("DELETE FROM question_bank_items WHERE bank_id = $1 AND sort_order > 2", bank_);
  // The paper now has two items, yet the seat must get its eight in the first order. Computing it
  // again would give two.
  EXPECT_EQ(Deliver(seat_), first);
  // A seat without a seat ID is recomputed each time and never stored.
  const int64_t before = Count("session_exam_answers");
  // Seat 0 skips both the lookup and the write, so it sees the edited paper and the row count
  // stays the same.
  EXPECT_EQ(Deliver(0).size(), 2u);
  EXPECT_EQ(Count("session_exam_answers"), before);
}

// Calls EnsureSessionExamDelivery directly to set up rows that DeliverPaper itself would not
// write.
TEST_F(PaperDelivery, KeepsAnEarlierDeliveryAndLeavesHandedInSheets) {
  repository::EnsureSessionExamDelivery(store(), session_, seat_, "dev-1", bank_, "null");
  // A "null" delivery must not even create the sheet row.
  EXPECT_EQ(Count("session_exam_answers"), 0);
  repository::EnsureSessionExamDelivery(store(), session_, seat_, "dev-1", bank_, R"([{"id":1}])");
  repository::EnsureSessionExamDelivery(store(), session_, seat_, "", std::nullopt,
                                        R"([{"id":2}])");
  // The second call brought other items, an empty device and no paper; the first delivery and its
  // device must both remain.
  EXPECT_EQ(json::parse(Stored()), json::parse(R"([{"id":1}])"));
  EXPECT_EQ(pool().QueryRow("SELECT device_id FROM session_exam_answers")[0].as<std::string>(),
            "dev-1");
  // A submitted sheet without a delivery is left alone; the seat is served a fresh delivery.
  pool().Exec("UPDATE session_exam_answers SET status = 'submitted', delivered_items_json = NULL");
  // The sheet exists but its delivery is NULL, so the lookup succeeds, the parsed list is empty
  // and the eight items are delivered afresh.
  EXPECT_EQ(Deliver(seat_).size(), 8u);
  // The fresh delivery must not be written into a sheet already submitted, so the column is still
  // NULL.
  EXPECT_EQ(Stored(), "");
}

}  // namespace
}  // namespace orvella::exampaper
