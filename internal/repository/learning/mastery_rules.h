// The mastery rules: which status a scored piece of work writes back to a curriculum node. One
// record in system_config under "learning_mastery_rules", read afresh on every use.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kLearningMasteryRulesKey[] = "learning_mastery_rules";

struct LearningMasteryRuleOverride {
  std::optional<double> mastered_min_score;
  std::optional<double> practiced_min_score;
  std::optional<bool> auto_master_on_pass;
};

struct LearningMasteryRules {
  double mastered_min_score = 60;
  double practiced_min_score = 0;
  bool auto_master_on_pass = true;
  std::map<std::string, LearningMasteryRuleOverride> by_subject;  // keys as stored

  // The rules with the override of the subject (trimmed, lower case) applied: a mastered
  // threshold only when above 0, a practiced threshold and the switch whatever their value.
  LearningMasteryRules ForSubject(std::string_view subject) const;
};

// A body or stored value that is not a rules object; what() names the offending key.
class MasteryRulesDecodeError : public Refusal {
 public:
  explicit MasteryRulesDecodeError(const std::string& text) : Refusal(kInvalid, text) {}
};

// Mastered 60, practiced 0, automatic mastery on, "english" and "math" mastered at 70.
LearningMasteryRules DefaultLearningMasteryRules();
// A JSON object of the rules' shape; absent keys take their empty values (mastered 0, practiced
// 0, switch off, no overrides). Throws MasteryRulesDecodeError.
LearningMasteryRules DecodeLearningMasteryRules(std::string_view json_text);
// Keys in order; "by_subject" left out when empty, an override's absent fields left out.
nlohmann::ordered_json ToJSON(const LearningMasteryRules& r);

// The effective rules: the stored record with a mastered threshold of 0 or below read as 60, or
// the default record when the setting is missing, blank or not a rules object. Never throws.
LearningMasteryRules GetLearningMasteryRules(Store& store);
// Stores the record (a mastered threshold of 0 or below as 60) as JSON text.
void SaveLearningMasteryRules(Store& store, LearningMasteryRules rules);

// "practiced" without a score; "mastered" when automatic mastery is on and the score reaches the
// mastered threshold; "practiced" when it reaches the practiced one; else "learning".
std::string BumpStatusForScore(const LearningMasteryRules& subject_rules,
                               std::optional<int64_t> score);
// BumpStatusForScore under the stored rules for the subject.
std::string ResolveSubmissionBumpStatus(Store& store, std::optional<int64_t> score,
                                        std::string_view subject);

}  // namespace orvella::repository
