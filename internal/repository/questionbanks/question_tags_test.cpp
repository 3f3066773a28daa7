/*
 * Exercises the question tag functions against a real PostgreSQL database, mostly by writing
 * through one function and reading back through another. Tags are created first, since links refer
 * to tag and bank IDs; banks and pool items come from plain SQL because the header under test
 * offers no function to create them. The tests compare exact row counts, so each depends on its
 * tables holding no rows from another test.
 */
#include "internal/repository/questionbanks/question_tags.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The tables named here are the ones these tests fill, with the link tables listed ahead of the
// tables they point to.
class QuestionTagStore : public testing::StoreSuite {
 protected:
  QuestionTagStore()
      : StoreSuite({"question_tag_links", "question_pool_tag_links", "question_tags",
                    "question_bank_items", "question_banks"}) {}

  // Each call adds another bank under the same name, so tests tell banks apart by the returned ID
  // alone.
  static int64_t Bank() {
    return pool()
        .QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
        .as<int64_t>();
  }
  // (tag, card question) pairs of a bank, ordered.
  static std::vector<std::pair<int64_t, std::string>> Links(int64_t bank) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const auto& r :
         pool().Query("SELECT tag_id, card_question_id FROM question_tag_links WHERE bank_id = $1"
                      " ORDER BY card_question_id, tag_id",
                      bank)) {
      out.emplace_back(r[0].as<int64_t>(), r[1].as<std::string>());
    }
    return out;
  }
};

TEST_F(QuestionTagStore, ListFiltersBySubjectAndKeywordInDisplayOrder) {
  // The padded name and the empty colour check trimming and the default colour in one call.
  const QuestionTag b = CreateQuestionTag(store(), "  beta力 ", "physics", "", 2);
  EXPECT_EQ(b.name, "beta力");
  EXPECT_EQ(b.color, kDefaultQuestionTagColor);
  const QuestionTag a = CreateQuestionTag(store(), "alpha", "physics", "#111", 2);
  const QuestionTag z = CreateQuestionTag(store(), "ZETA", "physics", "#222", 1);
  CreateQuestionTag(store(), "Alpha", "chemistry", "", 0);
  const int64_t bank = Bank();
  // One tag on two card questions of a single bank gives a link_count of 2: the count is of links,
  // not of banks.
  ReplaceQuestionTagLinksForBank(store(), bank, {{"q1", {a.id}}, {"q2", {a.id}}});

  // The keyword "A" matches "ZETA", "alpha" and "beta力" regardless of case, while "Alpha" drops
  // out because its subject is chemistry. ZETA leads with sort order 1; the other two share 2, so
  // their names decide.
  std::vector<QuestionTag> tags = ListQuestionTags(store(), " physics ", "A");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].id, z.id);  // sort order 1 first
  EXPECT_EQ(tags[1].id, a.id);  // then by name
  EXPECT_EQ(tags[2].id, b.id);
  EXPECT_EQ(tags[1].link_count, 2);
  EXPECT_EQ(tags[2].link_count, 0);
  // Blank filters do not restrict, so the chemistry tag is counted too.
  EXPECT_EQ(ListQuestionTags(store(), "", "").size(), 4u);
  EXPECT_EQ(ListQuestionTags(store(), "physics", "力").size(), 1u);
  // "%" in the keyword is a wildcard.
  EXPECT_EQ(ListQuestionTags(store(), "physics", "%").size(), 3u);
}

TEST_F(QuestionTagStore, CreateUpdateDeleteAndTheirRefusals) {
  EXPECT_THROW(CreateQuestionTag(store(), "  ", "physics", "", 0), QuestionTagNameRequired);
  const QuestionTag t = CreateQuestionTag(store(), "力学", "physics", "", 0);
  // The same name in the same subject is refused by the database; in another subject it is new.
  EXPECT_THROW(CreateQuestionTag(store(), " 力学", "physics", "", 0), std::exception);
  EXPECT_NO_THROW(CreateQuestionTag(store(), "力学", "", "", 0));

  UpdateQuestionTag(store(), t.id, " 运动 ", "", 7);
  const QuestionTag u = GetQuestionTag(store(), t.id);
  EXPECT_EQ(u.name, "运动");
  EXPECT_EQ(u.color, "");  // no default on update
  EXPECT_EQ(u.sort_order, 7);
  EXPECT_EQ(u.subject, "physics");
  // The ID exists here, so the blank name alone causes the refusal; the next line pairs a good
  // name with an ID that no tag has.
  EXPECT_THROW(UpdateQuestionTag(store(), t.id, "", "#1", 0), QuestionTagNameRequired);
  EXPECT_THROW(UpdateQuestionTag(store(), 0, "x", "#1", 0), QuestionTagNotFound);
  EXPECT_THROW(GetQuestionTag(store(), 0), QuestionTagNotFound);

  // Deleting a tag takes its card and pool links along.
  const int64_t bank = Bank();
  ReplaceQuestionTagLinksForBank(store(), bank, {{"q1", {t.id}}});
  const int64_t item = pool()
                           .QueryRow(
                               "INSERT INTO question_pool_items (title) VALUES ('x')"
                               " RETURNING id")[0]
                           .as<int64_t>();
  // The pool link is written with SQL so that the delete has a row to remove in both link tables.
  pool().Exec("INSERT INTO question_pool_tag_links (item_id, tag_id) VALUES ($1, $2)", item, t.id);
  DeleteQuestionTag(store(), t.id);
  EXPECT_EQ(Count("question_tag_links"), 0);
  EXPECT_EQ(Count("question_pool_tag_links"), 0);
  EXPECT_THROW(DeleteQuestionTag(store(), t.id), QuestionTagNotFound);
}

TEST_F(QuestionTagStore, GetOrCreateByNamesIsStable) {
  // " A" trims to the "A" already seen and "" is skipped, so four names give two entries and two
  // rows.
  auto first = GetOrCreateQuestionTagsByNames(store(), "physics", {"A", " A", "", "B"});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(Count("question_tags"), 2);
  const QuestionTag a = GetQuestionTag(store(), first.at("A"));
  EXPECT_EQ(a.color, "#409EFF");  // the column default
  auto again = GetOrCreateQuestionTagsByNames(store(), "physics", {"B", "A"});
  // Map equality compares names and IDs, which proves that the second call found the existing
  // rows, whatever the order of the names.
  EXPECT_EQ(again, first);
  EXPECT_EQ(Count("question_tags"), 2);
  // Greater or equal, because two calls close together may carry the same timestamp.
  EXPECT_GE(GetQuestionTag(store(), first.at("A")).updated_at, a.updated_at);
  // Another subject has tags of its own.
  EXPECT_NE(GetOrCreateQuestionTagsByNames(store(), "", {"A"}).at("A"), first.at("A"));
  EXPECT_TRUE(GetOrCreateQuestionTagsByNames(store(), "physics", {" ", ""}).empty());

  // An unknown ID is missing from the result and raises no error.
  auto names = MapQuestionTagNamesByIDs(store(), {first.at("B"), 999999});
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.at(first.at("B")), "B");
  EXPECT_TRUE(MapQuestionTagNamesByIDs(store(), {}).empty());
}

TEST_F(QuestionTagStore, ReplaceLinksAndReadThemBackByCardQuestion) {
  // The three tags are created in this order so that their IDs rise from t3 to t7, which the
  // ID-ordered comparison of Links needs. Names and sort orders run differently, so display order
  // cannot be mistaken for ID order.
  const int64_t t3 = CreateQuestionTag(store(), "c", "", "", 1).id;
  const int64_t t5 = CreateQuestionTag(store(), "b", "", "", 0).id;
  const int64_t t7 = CreateQuestionTag(store(), "a", "", "", 1).id;
  const int64_t bank = Bank();
  const int64_t other = Bank();
  ReplaceQuestionTagLinksForBank(store(), other, {{"q9", {t3}}});

  // The first input is reduced to q1 with t3 and t5. The second names q1 again, adding t7 and
  // repeating t5, which is stored once; the input with the blank card question is dropped. Three
  // links remain.
  ReplaceQuestionTagLinksForBank(store(), bank,
                                 {{" q1 ", {t3, t3, 0, t5}}, {"q1", {t5, t7}}, {"  ", {t3}}});
  using L = std::vector<std::pair<int64_t, std::string>>;
  EXPECT_EQ(Links(bank), (L{{t3, "q1"}, {t5, "q1"}, {t7, "q1"}}));

  CardTags tags = ListQuestionTagsByBank(store(), bank);
  // Stops the test before the indexing below, since operator[] would quietly insert an empty entry
  // for a missing key.
  ASSERT_EQ(tags.size(), 1u);
  ASSERT_EQ(tags["q1"].size(), 3u);
  EXPECT_EQ(tags["q1"][0].id, t5);  // sort order 0
  EXPECT_EQ(tags["q1"][1].id, t7);  // then name "a" before "c"
  EXPECT_EQ(tags["q1"][2].id, t3);

  auto both = ListQuestionTagsByBanks(store(), {bank, other});
  EXPECT_EQ(both.size(), 2u);
  EXPECT_EQ(both[other]["q9"][0].id, t3);
  EXPECT_TRUE(ListQuestionTagsByBanks(store(), {}).empty());

  // A tag that no longer exists is left out instead of failing the replacement; an empty list
  // removes every link of the bank alone.
  ReplaceQuestionTagLinksForBank(store(), bank, {{"q2", {t3, 987654}}});
  // The links of q1 are gone although the input named only q2: a replacement covers the whole
  // bank.
  EXPECT_EQ(Links(bank), (L{{t3, "q2"}}));
  ReplaceQuestionTagLinksForBank(store(), bank, {});
  EXPECT_TRUE(Links(bank).empty());
  EXPECT_EQ(Links(other).size(), 1u);
}

}  // namespace
}  // namespace orvella::repository
