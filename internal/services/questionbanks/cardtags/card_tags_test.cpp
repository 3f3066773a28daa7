/*
 * Checks card tags on their way out of saved bodies, back into read bodies, into reply JSON, and
 * from names into stored links. The first three tests work on values in memory; only the last one,
 * built on the store fixture, needs a database.
 */
#include "internal/services/questionbanks/cardtags/card_tags.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/repository/questionbanks/question_bank.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::questionbankkit {
namespace {

using nlohmann::json;
using repository::CardTagLinkInput;
using repository::QuestionBankItem;
using repository::QuestionTag;

TEST(CardTagLinks, LinksFromSavedBodies) {
  // Of the four card questions, two give links. The one with an empty id and the one without
  // tag_ids are passed over, and the text that is not JSON adds nothing and does not stop the item
  // after it. The repeated q1 stays as two entries, and the double 3 is kept as well.
  std::vector<CardTagLinkInput> links = CardTagLinksFromItems(
      {R"({"card_questions":[{"id":"q1","tag_ids":[3,3]},{"id":"","tag_ids":[4]},{"id":"q2"}]})",
       "not json", R"({"card_questions":[{"id":"q1","tag_ids":[5]}]})"});
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].card_question_id, "q1");
  EXPECT_EQ(links[0].tag_ids, (std::vector<int64_t>{3, 3}));
  EXPECT_EQ(links[1].tag_ids, std::vector<int64_t>{5});
}

TEST(CardTagLinks, ReadBackOnlyRewritesMatchedItems) {
  QuestionBankItem a;
  a.body_json =
      R"({"card_questions": [{"id": "q1", "type": "essay", "title": "", "tag_ids": [9]}]})";
  QuestionBankItem b;
  // The unknown key "extra" and the spacing would not survive parsing and dumping, so an equal
  // text later proves that this body was not rewritten.
  b.body_json = R"({"card_questions": [{"id": "q2", "tag_ids": [9]}], "extra": 1})";
  repository::CardTags tags;
  // Ids deliberately not in ascending order, to show that the links' order is kept.
  tags["q1"] = {QuestionTag{.id = 5}, QuestionTag{.id = 3}};
  std::vector<QuestionBankItem> out = EnrichItemsWithCardTags({a, b}, tags);
  EXPECT_EQ(json::parse(out[0].body_json)["card_questions"][0]["tag_ids"], json({5, 3}));
  EXPECT_EQ(out[1].body_json, b.body_json);  // byte for byte
  // With no tags at all, even a body whose card question has tag_ids comes back as it was.
  EXPECT_EQ(EnrichItemsWithCardTags({a}, {})[0].body_json, a.body_json);
}

TEST(CardTagLinks, JSONFormLeavesOutAZeroLinkCount) {
  QuestionTag t{.id = 1, .name = "力", .subject = "physics", .color = "#409EFF", .sort_order = 2};
  json j = json::parse(ToJSON(t).dump());
  EXPECT_FALSE(j.contains("link_count"));
  std::vector<std::string> keys;
  t.link_count = 4;
  const web::ojson full = ToJSON(t);
  // Walks the ordered form itself; the plain json type used above sorts its keys and would hide
  // their order.
  for (auto it = full.begin(); it != full.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "subject", "color", "sort_order",
                                            "link_count", "created_at", "updated_at"}));
}

// Gives the test a store and names the three tables it works with.
class CardTagNames : public testing::StoreSuite {
 protected:
  CardTagNames() : StoreSuite({"question_tag_links", "question_tags", "question_banks"}) {}
};

TEST_F(CardTagNames, SyncByNamesReplacesTheBanksLinks) {
  const int64_t bank =
      pool()
          .QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
          .as<int64_t>();
  // "力" and " 力" are one tag once trimmed, so q1 gets two links from three names. The only name of
  // q2 is blank, so q2 gets none and is missing from the list read back.
  SyncTagLinksByNames(store(), bank, "physics", {{"q1", {"力", " 力", "光"}}, {"q2", {" "}}});
  repository::CardTags tags = repository::ListQuestionTagsByBank(store(), bank);
  ASSERT_EQ(tags.size(), 1u);
  ASSERT_EQ(tags["q1"].size(), 2u);
  EXPECT_EQ(Count("question_tags"), 2);

  // An empty map leaves the links alone; another map replaces them.
  SyncTagLinksByNames(store(), bank, "physics", {});
  // Still the two links of q1 from the first call.
  EXPECT_EQ(Count("question_tag_links"), 2);
  SyncTagLinksByNames(store(), bank, "physics", {{"q3", {"光"}}});
  tags = repository::ListQuestionTagsByBank(store(), bank);
  // One card is left: q1 was not named in the new map, so its links are gone.
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags["q3"][0].name, "光");
}

}  // namespace
}  // namespace orvella::questionbankkit
