/*
 * Checks that rules read from JSON are written back with the expected keys, and that a value of
 * the wrong type is reported under its field's path. The round trip compares whole dumped strings,
 * so key order and omitted keys are tested along with the values.
 */
#include "pkg/papercompose/rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvella::papercompose {
namespace {

TEST(Rules, JSONRoundTripKeepsOrderAndOmissions) {
  // "Target_Difficulty" must match without regard to case, and the "unknown" member must leave no
  // trace in the dump.
  ComposeRules r = ParseRules(
      R"({"Target_Difficulty":0.6,"difficulty_tolerance":1,"type_quotas":[{"question_type":"essay","count":2,"score_each":2.5}],
    "tag_rules":[{"include_tags":[3],"count":1}],"lock_items":false,"textbook_id":12,"grade":"七年级","unknown":{}})");
  EXPECT_EQ(r.target_difficulty, 0.6);
  EXPECT_EQ(r.textbook_id, 12);
  EXPECT_EQ(r.lock_items, false);
  ASSERT_EQ(r.tag_rules.size(), 1u);
  // Parsing does not normalise: the missing match stays empty instead of turning into "any".
  EXPECT_EQ(r.tag_rules[0].match, "");
  EXPECT_EQ(
      ToJSON(r).dump(),
      R"({"target_difficulty":0.6,"difficulty_tolerance":1,"type_quotas":[{"question_type":"essay","count":2,"score_each":2.5}],)"
      R"("tag_rules":[{"include_tags":[3],"exclude_tags":[],"match":"","count":1}],"lock_items":false,)"
      R"("shuffle_item_order":false,"shuffle_option_order":false,"grade":"七年级","textbook_id":12})");
  // Target and tolerance are written even at 0, while the two scores vanish at 0.
  EXPECT_EQ(ToJSON(ComposeRules{}).dump(),
            R"({"target_difficulty":0,"difficulty_tolerance":0,"type_quotas":[],"tag_rules":[],)"
            R"("shuffle_item_order":false,"shuffle_option_order":false})");
}

TEST(Rules, TypeMismatchNamesTheField) {
  struct Case {
    const char* raw;
    const char* error;
  } cases[] = {
      {R"({"target_difficulty":"x"})",
       "json: cannot unmarshal string into field rules.target_difficulty of type float64"},
      {R"({"type_quotas":[{"count":2.5}]})",
       "json: cannot unmarshal number 2.5 into field rules.type_quotas.count of type int"},
      {R"({"tag_rules":{}})",
       "json: cannot unmarshal object into field rules.tag_rules of type []papercompose.TagRule"},
      {R"({"tag_rules":[{"include_tags":["1"]}]})",
       "json: cannot unmarshal string into field rules.tag_rules.include_tags of type int64"},
  };
  for (const Case& c : cases) {
    try {
      RulesFromJSON(nlohmann::json::parse(c.raw));
      // Reached only when nothing was thrown, so a missing error fails the case too.
      ADD_FAILURE() << c.raw;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_THROW(ParseRules("{"), std::invalid_argument);
  // Valid JSON, but an array where an object is needed.
  EXPECT_THROW(ParseRules("[]"), std::invalid_argument);
}

}  // namespace
}  // namespace orvella::papercompose
