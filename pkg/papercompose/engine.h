// The paper composition engine: chooses question-pool items for a paper, first by the tag rules,
// then by the per-type quotas, always preferring the items whose difficulty lies nearest the
// target and never taking an item twice. Pure computation over values: it reads no database,
// keeps no state between calls and never fails. Difficulty runs from 0 (easiest) to 1 (hardest).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/papercompose/rules.h"

namespace orvella::papercompose {

// One pool item offered to the engine. IDs are unique within one call.
struct Candidate {
  int64_t id = 0;
  std::string question_type;
  std::string title;
  std::string body_json;  // carried
  std::vector<int64_t> tag_ids;
  double difficulty = 0;  // see EffectiveDifficulty
};

inline constexpr char kReasonTagRule[] = "tag_rule";
inline constexpr char kReasonTypeQuota[] = "type_quota";

struct SelectedItem {
  int64_t pool_item_id = 0;
  std::string question_type;
  std::string title;
  double score = 0;
  double difficulty = 0;
  std::string reason;  // "tag_rule" or "type_quota"
};

// A rule or quota that remained unfilled.
struct Shortage {
  std::string kind;    // "tag" or "type"
  std::string detail;  // the tag rule's description, or the quota's question type
  int64_t missing = 0;
};

struct Result {
  std::vector<SelectedItem> items;
  std::vector<Shortage> shortages;  // tag rules first, then quotas
  double total_score = 0;
  double average_difficulty = 0;       // score-weighted, four decimal places
  double target_difficulty = 0;        // the normalised target
  double difficulty_delta = 0;         // average minus target, four decimal places
  double applied_tolerance = 0;        // set only by SelectWithRelax
  std::vector<int64_t> pool_item_ids;  // in item order
};

// The deterministic composition; the items grouped by question type (byte order of the type
// texts), then by ascending pool item ID.
Result Select(std::vector<Candidate> candidates, ComposeRules rules);

// Select repeated with the tolerance widened by 0.1 a pass up to `max_tolerance` (0.5 when not
// positive), at most 20 passes, until nothing is short; `applied_tolerance` tells the last pass's.
Result SelectWithRelax(std::vector<Candidate> candidates, double max_tolerance, ComposeRules rules);

// The seeded composition of per-seat papers: the same seed, candidates (in their given order) and
// rules give the same items in the same order. The tolerance is never widened.
Result SelectWithSeed(std::vector<Candidate> candidates, int64_t seed, ComposeRules rules);

// The difficulty of a pool item: the measured one when present, else the preset, else the body's
// top-level "difficulty_preset" number, else 0.5; clamped into 0..1.
double EffectiveDifficulty(std::optional<double> preset, std::optional<double> measured,
                           std::string_view body_json);

}  // namespace orvella::papercompose
