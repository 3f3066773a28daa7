/*
 * Checks the compose-rule conversion in both directions, the document reader and the walk over
 * asset places. The tests work on literal JSON alone, with no object store or database. Several
 * expectations compare whole strings, so key order, spacing and the choice between a missing key
 * and a default are part of what they pin down.
 */
#include "internal/services/questionbanks/bankmedia/bundle.h"

#include <gtest/gtest.h>

#include "internal/services/questionbanks/bankmedia/bundle_document.h"

namespace orvella::questionbankmedia {
namespace {

// Follows one rule set from stored IDs to names and back to different IDs, as when a bundle moves
// between two databases.
TEST(BundleRulesTest, PortableFormNamesTagsAndDropsThePoolScope) {
  for (const char* empty : {"", "null", "{}"}) {
    EXPECT_EQ(ComposeRulesToPortable(empty, {}), "{}");
    EXPECT_EQ(ComposeRulesFromPortable(empty, {}), "{}");
  }
  // Text that does not decode as the rules comes back as it is.
  EXPECT_EQ(ComposeRulesToPortable("[1]", {}), "[1]");
  // One value of the wrong type, here a count given as a string, makes the whole text come back
  // instead of a partly converted one.
  EXPECT_EQ(ComposeRulesToPortable(R"({"tag_rules":[{"count":"2"}]})", {}),
            R"({"tag_rules":[{"count":"2"}]})");
  // The other direction behaves the same when a tag name is a number.
  EXPECT_EQ(ComposeRulesFromPortable(R"({"tag_rules":[{"include_tag_names":[1]}]})", {}),
            R"({"tag_rules":[{"include_tag_names":[1]}]})");

  // Covers the cases of a tag list at once: tag 1 has a name, tag 2 a blank one, and tag 9 none in
  // the map, so only tag 1 may survive. The empty second rule must stay in place, while
  // "grade_level" and "textbook_id" are the scope to be dropped.
  const std::string stored = R"({"target_difficulty":0.5,"difficulty_tolerance":0.2,
      "type_quotas":[{"question_type":"essay","count":1,"score_each":2.5}],
      "tag_rules":[{"include_tags":[1,2,9],"exclude_tags":[3],"match":"all","count":2},{}],
      "lock_items":false,"shuffle_item_order":true,"grade_level":"junior","textbook_id":4})";
  const std::string portable =
      ComposeRulesToPortable(stored, {{1, "光学"}, {2, "  "}, {3, "力学"}});
  // The missing "shuffle_option_order" is written out as false, and the empty rule stays {}
  // without gaining tag lists or a count.
  EXPECT_EQ(portable,
            R"({"target_difficulty":0.5,"difficulty_tolerance":0.2,)"
            R"("type_quotas":[{"question_type":"essay","count":1,"score_each":2.5}],)"
            R"("tag_rules":[{"include_tag_names":["光学"],"exclude_tag_names":["力学"],)"
            R"("match":"all","count":2},{}],"lock_items":false,"shuffle_item_order":true,)"
            R"("shuffle_option_order":false})");
  // Shows how absent keys come out: the tolerance as 0, both lists as null, the shuffle flags as
  // false, and "lock_items" not at all.
  EXPECT_EQ(ComposeRulesToPortable(R"({"target_difficulty":1})", {}),
            R"({"target_difficulty":1,"difficulty_tolerance":0,"type_quotas":null,)"
            R"("tag_rules":null,"shuffle_item_order":false,"shuffle_option_order":false})");

  // The importing side knows 光学 under ID 11 instead of 1 and has no 力学, so IDs must be looked up
  // by name and never carried over.
  const auto back =
      nlohmann::json::parse(ComposeRulesFromPortable(portable, {{"光学", 11}, {"其他", 12}}));
  EXPECT_EQ(back["tag_rules"][0]["include_tags"], nlohmann::json({11}));
  // An unknown name is dropped without an error, and the list stays as an empty array.
  EXPECT_EQ(back["tag_rules"][0]["exclude_tags"], nlohmann::json::array());  // 力学 unknown
  EXPECT_EQ(back["tag_rules"][0]["count"], 2);
  EXPECT_EQ(back["type_quotas"][0]["score_each"], 2.5);
  // An explicit false has to survive both conversions, since an absent "lock_items" is left out
  // instead.
  EXPECT_EQ(back["lock_items"], false);
  EXPECT_FALSE(back.contains("grade_level"));
  // A rule that carries IDs instead of names arrives without tags; the scope is dropped.
  const auto ids = nlohmann::json::parse(ComposeRulesFromPortable(
      R"({"Tag_Rules":[{"include_tags":[5],"include_tag_names":[" 光学 "]}],"grade":"7"})",
      {{"光学", 11}}));
  // The name is matched with its surrounding spaces removed, the key "Tag_Rules" in any case, and
  // ID 5 leaves no trace.
  EXPECT_EQ(ids["tag_rules"][0]["include_tags"], nlohmann::json({11}));
  EXPECT_FALSE(ids.contains("grade"));
}

// One document goes through every reader, then a list of refusals has one fault in each text.
TEST(BundleDocumentTest, ReadsKeysInAnyCaseAndRefusesWrongTypes) {
  const BankDocument d = ParseBankDocument(
      R"({"Format_Version":2,"bank":{"NAME":"n","pass_score":70,"publish_at":"2026-01-02T03:04:05+08:00",
          "compose_rules":{"a":1},"omr_layout_json":null,"unknown":[1]},
          "items":[{"title":"t","body_json":{"x":1},"scoring_points":null,"sort_order":3}],
          "equipment":[{"name":"e","quantity":2}]})",
      true);
  EXPECT_EQ(d.format_version, 2);
  EXPECT_EQ(d.bank.name, "n");
  EXPECT_EQ(d.bank.pass_score, 70);
  ASSERT_TRUE(d.bank.publish_at);
  EXPECT_EQ(d.bank.compose_rules, R"({"a":1})");
  EXPECT_EQ(d.bank.omr_layout_json, "null");  // kept: the import writes the settings
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].body_json, R"({"x":1})");
  // Unlike the layout above, a null "scoring_points" reads the same as an absent one.
  EXPECT_EQ(d.items[0].scoring_points, "");
  EXPECT_EQ(d.equipment.at(0).quantity, 2);

  // In order: a wrong scalar type, an object for a list, a fraction, 2^32 (which a plain cast
  // would turn into 0), an unreadable time, a root that is not an object, and text cut short.
  for (const char* bad : {R"({"bank":{"name":1}})", R"({"items":{}})",
                          R"({"bank":{"pass_score":1.5}})", R"({"bank":{"pass_score":4294967296}})",
                          R"({"bank":{"publish_at":"soon"}})", R"([])", "{"}) {
    EXPECT_THROW(ParseBankDocument(bad, true), std::invalid_argument) << bad;
  }
  // The JSON export's reader ignores the bundle's keys.
  EXPECT_NO_THROW(
      ParseBankDocument(R"({"bank":{"publish_at":"soon","target_difficulty":"x"}})", false));
}

// Each key abbreviates its place, so the expected list reads as the walk order. The hint image "h"
// must be missing, as must the content image with an empty key.
TEST(BundleAssetsTest, AssetPlacesInBundleOrder) {
  Body body = ParseBody(
      R"({"title_segments":[{"type":"image","image":{"bucket":"videos","object_key":"t"}}],
      "content_images":[{"bucket":"videos","object_key":"c"},{"bucket":"videos","object_key":""}],
      "answer_card_images":[{"bucket":"videos","object_key":"a"}],
      "card_questions":[{"id":"q1","type":"single_choice","title":"x",
        "hint_segments":[{"type":"image","image":{"bucket":"videos","object_key":"h"}}],
        "stem_segments":[{"type":"image","image":{"bucket":"videos","object_key":"s"}}],
        "options":[{"id":"o1","image":{"bucket":"videos","object_key":"o"},
                    "content":[{"type":"image","image":{"bucket":"videos","object_key":"oc"}}]}]}]})");
  std::vector<std::string> keys;
  ForEachBundleAsset(body, [&](Asset& a) { keys.push_back(a.object_key); });
  // Here the stem "s" comes before the option "o", while Service::EnrichBody visits options first;
  // the two walks differ in order and in places covered.
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "c", "a", "s", "o", "oc"}));
}

}  // namespace
}  // namespace orvella::questionbankmedia
