// The composition rules of a paper: what the composition engine reads (target difficulty,
// tolerance, per-type quotas, tag rules), how a paper is delivered (fixed items or a per-seat draw
// from the pool, shuffling) and the pool scope. Stored as JSON in a bank's `compose_rules` and sent
// in composition requests. Pure values; safe from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::papercompose {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

inline constexpr char kDeliveryFixed[] = "fixed";
inline constexpr char kDeliveryPoolRandom[] = "pool_random";

// Items of one question type, compared exactly with a candidate's type.
struct TypeQuota {
  std::string question_type;
  int64_t count = 0;      // not positive: the quota is ignored
  double score_each = 0;  // not positive: the quota has no score of its own
};

// So many items carrying (any or all of) the include tags and none of the exclude tags.
struct TagRule {
  std::vector<int64_t> include_tags;
  std::vector<int64_t> exclude_tags;
  std::string match;  // "all", else any; empty reads as "any"
  int64_t count = 0;  // not positive: the rule is ignored
};

struct ComposeRules {
  double target_difficulty = 0;
  int64_t total_score = 0;  // carried, not used by the engine
  int64_t pass_score = 0;   // carried, not used by the engine
  double difficulty_tolerance = 0;
  std::vector<TypeQuota> type_quotas;
  std::vector<TagRule> tag_rules;
  std::string delivery_mode;          // "fixed" or "pool_random"
  std::optional<bool> lock_items;     // when present, decides the delivery mode
  bool shuffle_item_order = false;    // read by exam delivery
  bool shuffle_option_order = false;  // read by exam delivery
  // The pool scope.
  std::string grade_level;
  std::string grade;
  std::string term_volume;
  std::optional<int64_t> textbook_id;

  // Tolerance 0.1 when not positive, target clamped into 0..1, empty tag-rule matches "any",
  // and the delivery mode decided by `lock_items` (or "fixed" when both are empty).
  void Normalize();
  // Normalises, then: is the delivery mode exactly "pool_random"?
  bool IsPoolRandom();
};

// Reads rules from a JSON object. Unknown keys are ignored, null leaves a field as it is, keys
// match exactly or else without regard to ASCII case. A value of the wrong type throws
// std::invalid_argument ("json: cannot unmarshal string into field rules.count of type int"),
// naming the field's path below `path`.
ComposeRules RulesFromJSON(const json& value, std::string_view path = "rules");
// Reads rules from JSON text; text that is not JSON throws std::invalid_argument as well.
ComposeRules ParseRules(std::string_view raw);

// The rules as JSON, keys in the stored order: "total_score" and "pass_score" left out when 0,
// "delivery_mode", "grade_level", "grade" and "term_volume" when empty, "lock_items" and
// "textbook_id" when absent. Lists are written as [] when empty.
ojson ToJSON(const ComposeRules& rules);
// A real number as a JSON value; whole values are written without a fraction ("1", not "1.0").
ojson Number(double v);
ojson ToJSON(const TypeQuota& quota);
ojson ToJSON(const TagRule& rule);

}  // namespace orvella::papercompose
