/*
 * Checks how papers are composed from the question pool, first against a PostgreSQL store and
 * then, in the last two tests, on plain values alone. The store tests insert pool rows through
 * small helpers, run a listing, a generate, a regenerate or a per-seat draw, and compare the
 * result with what the rows and rules should give. Expected values depend on the exact
 * difficulties, types and levels inserted at the top of each test, so changing a row there usually
 * changes the assertions below it.
 */
#include "internal/repository/questionbanks/paper_compose.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "internal/repository/core/question_bank_errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using nlohmann::json;
using papercompose::ComposeRules;
using papercompose::TagRule;
using papercompose::TypeQuota;

// With just a title set this is an enabled physics single-choice question without any difficulty.
// The tests use designated initialisers, which must follow declaration order, so reordering fields
// breaks the calls.
struct PoolRow {
  std::string subject = "physics";
  std::string type = "single_choice";
  std::string title;
  std::string body = "{}";
  std::string status = "enabled";
  std::optional<double> preset;
  // Goes to the difficulty_auto column, while preset goes to difficulty_preset.
  std::optional<double> measured;
  std::string grade_level;
  std::string grade;
  std::optional<int64_t> textbook;
};

// The table list names rows that point at others before the tables they point at: bank items
// before banks, tag links before pool items and tags.
class PaperComposeStore : public testing::StoreSuite {
 protected:
  PaperComposeStore()
      : StoreSuite({"question_bank_items", "question_banks", "question_pool_tag_links",
                    "question_pool_items", "question_tags"}) {}

  // The body is cast to jsonb, so malformed JSON fails the insert; a body that is valid but of the
  // wrong shape gets through, which some tests need.
  static int64_t Pool(const PoolRow& r) {
    return pool()
        .QueryRow(
            "INSERT INTO question_pool_items (subject, question_type, title, body_json, status,"
            " difficulty_preset, difficulty_auto, grade_level, grade, textbook_id)"
            " VALUES ($1, $2, $3, $4::jsonb, $5, $6, $7, $8, $9, $10) RETURNING id",
            r.subject, r.type, r.title, r.body, r.status, r.preset, r.measured, r.grade_level,
            r.grade, r.textbook)[0]
        .as<int64_t>();
  }
  static int64_t Tag(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO question_tags (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  static void Link(int64_t item, int64_t tag) {
    pool().Exec("INSERT INTO question_pool_tag_links (item_id, tag_id) VALUES ($1, $2)", item, tag);
  }
  // The subject is given by its Chinese name, yet the stored paper is expected to say "physics",
  // so each request also exercises that mapping.
  static AutoComposeRequest Request(ComposeRules rules, std::string name = "组卷") {
    AutoComposeRequest r;
    r.name = std::move(name);
    r.subject = "物理";
    r.rules = std::move(rules);
    return r;
  }
  static ComposeRules Quota(const std::string& type, int64_t count, double score) {
    ComposeRules r;
    r.target_difficulty = 0.5;
    r.type_quotas.push_back(TypeQuota{type, count, score});
    return r;
  }
};

TEST_F(PaperComposeStore, CandidatesOfTheScopeWithTagsAndDifficulty) {
  const int64_t t1 = Tag("力学"), t2 = Tag("光学"), t3 = Tag("电学");
  // The body offers t3, t1, 0 and a null question. Only t3 adds anything: t1 is already linked, 0
  // is no tag and the null is skipped. The body's 0.9 loses to the measured 0.2.
  const int64_t a = Pool({.title = "a",
                          .body = R"({"difficulty_preset":0.9,"card_questions":[{"tag_ids":[)" +
                                  std::to_string(t3) + "," + std::to_string(t1) + R"(,0]},null]})",
                          .measured = 0.2,
                          .grade_level = "初中"});
  // A draft row still counts as a candidate. It has no measured value, so its preset 0.7 is used.
  const int64_t b = Pool({.type = "essay",
                          .title = "b",
                          .status = "draft",
                          .preset = 0.7,
                          .grade_level = "初中",
                          .textbook = 4});
  // Each of the next three rows misses the scope by one condition alone: status, subject or grade
  // level.
  Pool({.title = "disabled", .status = "disabled", .grade_level = "初中"});
  Pool({.subject = "chemistry", .title = "other subject", .grade_level = "初中"});
  Pool({.title = "other level", .grade_level = "高中"});
  // The tag "x" is not a number. The row must stay in the list, with no tags and the fallback
  // difficulty 0.5.
  const int64_t c = Pool(
      {.title = "c", .body = R"({"card_questions":[{"tag_ids":["x"]}]})", .grade_level = "初中"});
  // Linked in the order t2, t1 but expected back as t1, t2, so insertion order does not decide.
  Link(a, t2);
  Link(a, t1);

  // Spaces and capitals in the subject must not matter.
  auto cands = ListQuestionPoolCandidates(store(), {.subject = " Physics ", .grade_level = "初中"});
  ASSERT_EQ(cands.size(), 3u);
  EXPECT_EQ(cands[0].id, a);
  EXPECT_EQ(cands[0].tag_ids, (std::vector<int64_t>{t1, t2, t3}));  // links first, then the body's
  EXPECT_DOUBLE_EQ(cands[0].difficulty, 0.2);                       // measured wins
  EXPECT_EQ(cands[1].id, b);
  EXPECT_DOUBLE_EQ(cands[1].difficulty, 0.7);
  EXPECT_EQ(cands[2].id, c);
  EXPECT_TRUE(cands[2].tag_ids.empty());  // a body that does not read gives no tags
  EXPECT_DOUBLE_EQ(cands[2].difficulty, 0.5);

  auto by_book = ListQuestionPoolCandidates(store(), {.subject = "physics", .textbook_id = 4});
  ASSERT_EQ(by_book.size(), 1u);
  EXPECT_EQ(by_book[0].id, b);
  EXPECT_TRUE(ListQuestionPoolCandidates(store(), {.subject = "biology"}).empty());
}

TEST_F(PaperComposeStore, GenerateStoresScoredItemsInPreviewOrder) {
  const int64_t practical = Pool({.type = "practical",
                                  .title = "实操",
                                  .body = R"({"scoring_points":[]})",
                                  .grade_level = "初中"});
  const int64_t choice = Pool(
      {.title = "选择",
       .body =
           R"({"answer_card_type":"omr","card_questions":[{"id":"q1"},{"id":"q2"},{"id":"q3"}],"extra":1})",
       .grade_level = "初中"});
  Pool({.title = "其他学段", .grade_level = "高中"});
  // The quotas name single_choice first, so the expected order of the items cannot come from the
  // order of the quotas.
  ComposeRules rules = Quota("single_choice", 1, 6);
  rules.type_quotas.push_back(TypeQuota{"practical", 1, 10});
  // An empty match must be stored as "any".
  rules.tag_rules.push_back(TagRule{{}, {}, "", 0});
  AutoComposeRequest req = Request(rules);
  // A blank level on the request gives way to the one in the rules, which also keeps the 高中
  // question out.
  req.grade_level = "  ";
  req.rules.grade_level = "初中";
  // A target of 0 in the rules counts as unset, so the request's 0.6 applies to the preview and
  // the paper. The stored rules still keep the 0.
  req.rules.target_difficulty = 0;
  req.target_difficulty = 0.6;
  AutoComposeResponse resp = AutoComposeGenerate(store(), 0, req);
  ASSERT_GT(resp.bank_id, 0);
  EXPECT_EQ(resp.preview.target_difficulty, 0.6);
  ASSERT_TRUE(resp.bank.has_value());
  const QuestionBank& bank = *resp.bank;
  EXPECT_EQ(bank.status, "draft");
  EXPECT_EQ(bank.subject, "physics");
  EXPECT_EQ(bank.grade_level, "初中");
  EXPECT_EQ(bank.target_difficulty, 0.6);
  // This test sets neither the durations nor the pass mark, so 15, 60 and 90 are defaults.
  EXPECT_EQ(bank.record_duration_minutes, 15);
  EXPECT_EQ(bank.pass_score, 60);
  EXPECT_EQ(bank.exam_duration_minutes, 90);
  // The quotas add up to 6 + 10 = 16, but only the practical item's scoring points enter the
  // total.
  EXPECT_EQ(bank.total_score, 10);
  json stored = json::parse(bank.compose_rules);
  EXPECT_EQ(stored["target_difficulty"], 0);
  EXPECT_EQ(stored["grade_level"], "初中");
  EXPECT_EQ(stored["tag_rules"][0]["match"], "any");
  EXPECT_FALSE(stored.contains("delivery_mode"));
  ASSERT_EQ(bank.items.size(), 2u);
  // By type: "practical" before "single_choice".
  EXPECT_EQ(bank.items[0].title, "实操");
  EXPECT_EQ(bank.items[0].sort_order, 1);
  // An empty list of scoring points is filled with one point that holds the whole score.
  EXPECT_EQ(json::parse(bank.items[0].scoring_points),
            json::parse(R"([{"id":"p1","title":"考查要点","max_score":10,"rubric_detail":""}])"));
  EXPECT_EQ(bank.items[1].sort_order, 2);
  EXPECT_EQ(bank.items[1].answer_card_type, "omr");
  // The stored body is rebuilt rather than copied: answer_mode is added and the unknown key
  // "extra" is dropped.
  json body = json::parse(bank.items[1].body_json);
  EXPECT_EQ(body["answer_mode"], "both");
  EXPECT_FALSE(body.contains("extra"));
  // The score 6 is spread over three card questions, 6 / 3 = 2 each.
  for (const auto& q : body["card_questions"]) EXPECT_EQ(q["score_weight"], 2);
  (void)practical;
  (void)choice;
}

TEST_F(PaperComposeStore, GenerateWithNothingChosen) {
  // Fixed rules that find nothing: no paper.
  AutoComposeResponse fixed = AutoComposeGenerate(store(), 0, Request(Quota("essay", 2, 1)));
  EXPECT_EQ(fixed.bank_id, 0);
  EXPECT_EQ(fixed.shortages.size(), 1u);
  EXPECT_EQ(Count("question_banks"), 0);
  // Pool-random rules: a draft paper with its rules and no items, even with items found.
  Pool({.title = "x"});
  ComposeRules random = Quota("single_choice", 1, 1);
  // Unlocked items are what make the rules pool-random. The preview still shows a draw, but
  // nothing of it is stored.
  random.lock_items = false;
  AutoComposeResponse r = AutoComposeGenerate(store(), 0, Request(random, "随机卷"));
  ASSERT_GT(r.bank_id, 0);
  EXPECT_EQ(r.preview.items.size(), 1u);
  EXPECT_EQ(r.bank->item_count, 0);
  // Read back from the database, to prove that the rules survive storage and not just the
  // response.
  QuestionBank bank = GetQuestionBank(store(), r.bank_id);
  EXPECT_TRUE(ParseBankComposeRules(&bank).IsPoolRandom());
}

TEST_F(PaperComposeStore, RegenerateReplacesItemsOfAnEditablePaper) {
  const int64_t p1 = Pool({.title = "one", .preset = 0.5});
  // Asks for two questions while the pool holds one. A partly filled quota still makes a paper,
  // unlike one that finds nothing.
  ComposeRules rules = Quota("single_choice", 2, 2);
  AutoComposeResponse made = AutoComposeGenerate(store(), 0, Request(rules));
  ASSERT_GT(made.bank_id, 0);
  const int64_t bank = made.bank_id;
  EXPECT_EQ(made.bank->item_count, 1);

  // The distance from the target is 0.75 - 0.5 = 0.25, outside the plain tolerance but inside the
  // widened 0.3.
  const int64_t p2 = Pool({.title = "two", .preset = 0.75});
  // Without widening the second item stays out; widening takes it.
  AutoComposeResponse plain = AutoComposeRegenerate(store(), bank, false, 0);
  EXPECT_EQ(plain.preview.pool_item_ids, (std::vector<int64_t>{p1}));
  AutoComposeResponse wide = AutoComposeRegenerate(store(), bank, true, 0);
  EXPECT_EQ(wide.preview.pool_item_ids, (std::vector<int64_t>{p1, p2}));
  EXPECT_NEAR(wide.preview.applied_tolerance, 0.3, 1e-9);
  ASSERT_TRUE(wide.bank.has_value());
  EXPECT_EQ(wide.bank->item_count, 2);
  EXPECT_EQ(wide.bank->total_score, 0);  // choice items carry their score as weights
  // Two rows and not three: the item from the plain run was replaced, not added to.
  EXPECT_EQ(Count("question_bank_items"), 2);

  // Nothing chosen: the paper keeps its items.
  pool().Exec("UPDATE question_pool_items SET status = 'disabled'");
  AutoComposeResponse none = AutoComposeRegenerate(store(), bank, true, 0);
  // Here 0 means that nothing was written, though the paper itself exists.
  EXPECT_EQ(none.bank_id, 0);
  EXPECT_EQ(Count("question_bank_items"), 2);

  pool().Exec("UPDATE question_banks SET status = 'enabled' WHERE id = $1", bank);
  EXPECT_THROW(AutoComposeRegenerate(store(), bank, false, 0), QuestionBankNotEditable);
  // A disabled paper is editable again, so the call gets past the status check and fails on the
  // rules instead.
  pool().Exec("UPDATE question_banks SET status = 'disabled', compose_rules = NULL WHERE id = $1",
              bank);
  EXPECT_THROW(AutoComposeRegenerate(store(), bank, false, 0), NoComposeRules);
  // Valid JSON of the wrong shape is an error here, whereas ParseBankComposeRules falls back to
  // defaults.
  pool().Exec("UPDATE question_banks SET compose_rules = '{\"type_quotas\":{}}' WHERE id = $1",
              bank);
  EXPECT_THROW(AutoComposeRegenerate(store(), bank, false, 0), std::invalid_argument);
  EXPECT_THROW(AutoComposeRegenerate(store(), bank + 100, false, 0), QuestionBankNotFound);
  // None of the failed calls may have touched the items.
  EXPECT_EQ(Count("question_bank_items"), 2);
}

TEST_F(PaperComposeStore, BankItemsOfAPerSeatDraw) {
  const int64_t a =
      Pool({.type = "", .title = "a", .body = R"({"card_questions":[{"id":"q1"},{"id":"q2"}]})"});
  const int64_t off = Pool({.title = "off", .status = "disabled"});
  const int64_t b =
      Pool({.type = "practical",
            .title = "b",
            .body = R"({"scoring_points":[{"id":"p1","max_score":1},{"id":"p2","max_score":4}]})"});
  papercompose::Result r;
  r.items = {{b, "practical", "b", 5, 0.5, "type_quota"},
             {a, "", "a", 3, 0.5, "type_quota"},
             {off, "single_choice", "off", 1, 0.5, "type_quota"}};
  // The disabled question is among the chosen ids and must drop out, leaving b and a numbered 1
  // and 2.
  r.pool_item_ids = {b, off, a};
  std::vector<QuestionBankItem> items = BuildBankItemsFromPoolResult(store(), 77, r);
  ASSERT_EQ(items.size(), 2u);
  // Drawn items have no row of their own, so they carry the pool id negated, which keeps them
  // apart from stored items.
  EXPECT_EQ(items[0].id, -b);
  EXPECT_EQ(items[0].bank_id, 77);
  EXPECT_EQ(items[0].sort_order, 1);
  EXPECT_EQ(json::parse(items[0].scoring_points),
            json::parse(R"([{"id":"p1","max_score":5},{"id":"p2","max_score":4}])"));
  EXPECT_EQ(items[1].id, -a);
  EXPECT_EQ(items[1].question_type, "single_choice");
  EXPECT_EQ(items[1].sort_order, 2);
  // The score 3 over two card questions gives 1.5, so weights need not be whole.
  EXPECT_EQ(json::parse(items[1].body_json)["card_questions"][0]["score_weight"], 1.5);
  EXPECT_TRUE(BuildBankItemsFromPoolResult(store(), 77, papercompose::Result{}).empty());
  // A chosen item deleted meanwhile fails the draw.
  pool().Exec("DELETE FROM question_pool_items WHERE id = $1", a);
  // A disabled question is skipped, but a missing one throws.
  EXPECT_THROW(BuildBankItemsFromPoolResult(store(), 77, r), std::runtime_error);
}

TEST(PaperComposeRules, ParseBankComposeRules) {
  QuestionBank bank;
  // Empty text, broken JSON and fields of the wrong type must all end in the same defaults rather
  // than an exception.
  for (const char* raw : {"", "{}", "null", "{bad", R"({"count":"x","type_quotas":1})"}) {
    bank.compose_rules = raw;
    ComposeRules r = ParseBankComposeRules(&bank);
    EXPECT_EQ(r.target_difficulty, 0.5) << raw;
    EXPECT_EQ(r.difficulty_tolerance, 0.1);
    EXPECT_EQ(r.delivery_mode, "");
  }
  EXPECT_EQ(ParseBankComposeRules(nullptr).target_difficulty, 0.5);
  bank.compose_rules =
      R"({"target_difficulty":3,"delivery_mode":"pool_random","shuffle_item_order":true,"tag_rules":[{}]})";
  ComposeRules r = ParseBankComposeRules(&bank);
  // The 3 is cut to the upper bound 1, and the tolerance, absent from the text, gets its default.
  EXPECT_EQ(r.target_difficulty, 1);
  EXPECT_EQ(r.difficulty_tolerance, 0.1);
  EXPECT_TRUE(r.shuffle_item_order);
  EXPECT_EQ(r.tag_rules[0].match, "any");
  EXPECT_EQ(r.delivery_mode, "pool_random");
}

TEST(PaperComposeRules, ApplyScoreToBankItem) {
  // A practical question takes the score in its points, the others as weights in the body. Points
  // that are not objects are replaced by the default one; an empty or unreadable question list, or
  // a score of 0, leaves the body alone.
  struct Case {
    std::string type, body, points;
    double score;
    std::string want_body, want_points;
  } cases[] = {
      {"practical", "{}", "[]", 10, "{}",
       R"([{"id":"p1","title":"考查要点","max_score":10,"rubric_detail":""}])"},
      {"practical", "{}", R"([{"id":"a","max_score":1},{"id":"b","max_score":2}])", 7, "{}",
       R"([{"id":"a","max_score":7},{"id":"b","max_score":2}])"},
      {"practical", "{}", R"([1])", 3, "{}",
       R"([{"id":"p1","title":"考查要点","max_score":3,"rubric_detail":""}])"},
      {"single_choice", R"({"card_questions":[{"id":"q1"},{"id":"q2"},{"id":"q3"}]})", "[]", 6,
       R"({"card_questions":[{"id":"q1","score_weight":2},{"id":"q2","score_weight":2},{"id":"q3","score_weight":2}]})",
       "[]"},
      {"single_choice", R"({"card_questions":[]})", "[]", 6, R"({"card_questions":[]})", "[]"},
      {"single_choice", R"({"card_questions":["x"]})", "[]", 6, R"({"card_questions":["x"]})",
       "[]"},
      {"essay", R"({"card_questions":[{"id":"q1"}]})", "[]", 0,
       R"({"card_questions":[{"id":"q1"}]})", "[]"},
  };
  for (const Case& c : cases) {
    // The function changes both strings in place, so it works on copies and the case stays intact
    // for the messages.
    std::string body = c.body, points = c.points;
    ApplyScoreToBankItem(body, points, c.type, c.score);
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(json::parse(body), json::parse(c.want_body)) << c.type << " " << c.body;
    EXPECT_EQ(json::parse(points), json::parse(c.want_points)) << c.points;
  }
}

}  // namespace
}  // namespace orvella::repository
