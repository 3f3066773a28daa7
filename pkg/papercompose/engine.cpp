/*
 * Fills a paper in two stages that share one set of used IDs: tag rules pick first, then each
 * quota picks only what its type still lacks. Compose holds that loop and takes the picking
 * functions as parameters, so the deterministic and the seeded compositions differ only in how
 * eligible candidates are ordered before the first n are taken. Select sorts the outcome,
 * SelectWithSeed shuffles it, and buildResult then computes the totals. SelectWithRelax reruns
 * Select with a growing tolerance.
 */
#include "pkg/papercompose/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>

namespace orvella::papercompose {
namespace {

// Absorbs floating-point error at the edges: 0.4 - 0.3 comes out slightly above 0.1, and would
// miss a tolerance of 0.1 without it.
constexpr double kEpsilon = 1e-9;
constexpr int kMaxRelaxPasses = 20;

using UsedIDs = std::unordered_set<int64_t>;

// The one generator of a seeded composition and its uniform draws.
class Draws {
 public:
  // The cast is defined for negative seeds too: -1 becomes 2^64 - 1.
  explicit Draws(int64_t seed) : gen_(static_cast<uint64_t>(seed)) {}

  // Uniform in 0..n-1 (n ≥ 1): draws below 2^64 mod n are rejected, so no index is favoured.
  uint64_t Below(uint64_t n) {
    // Unsigned wrap-around makes this 2^64 mod n. For n = 3 it is 1, so only x = 0 is redrawn and
    // each remainder keeps equally many values; for a power of two it is 0 and nothing is redrawn.
    const uint64_t threshold = (0 - n) % n;
    for (;;) {
      uint64_t x = gen_();
      if (x >= threshold) return x % n;
    }
  }

 private:
  // Each draw advances this state, so adding, dropping or reordering draws changes the paper that
  // a seed gives.
  std::mt19937_64 gen_;
};

bool Fits(const Candidate& c, const ComposeRules& rules) {
  return std::fabs(c.difficulty - rules.target_difficulty) <= rules.difficulty_tolerance + kEpsilon;
}

bool Contains(const std::vector<int64_t>& ids, int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Only the exact text "all" demands every included tag; any other value asks for at least one. An
// empty include list admits everything, and one excluded tag rejects a candidate whatever it
// includes.
bool matchesTagRule(const Candidate& c, const TagRule& rule) {
  if (!rule.include_tags.empty()) {
    bool ok;
    if (rule.match == "all") {
      ok = std::all_of(rule.include_tags.begin(), rule.include_tags.end(),
                       [&](int64_t t) { return Contains(c.tag_ids, t); });
    } else {
      ok = std::any_of(rule.include_tags.begin(), rule.include_tags.end(),
                       [&](int64_t t) { return Contains(c.tag_ids, t); });
    }
    if (!ok) return false;
  }
  for (int64_t t : rule.exclude_tags) {
    if (Contains(c.tag_ids, t)) return false;
  }
  return true;
}

// Nearest the target first; equal distances by ascending ID.
void sortByDifficultyProximity(std::vector<const Candidate*>& list, double target) {
  std::sort(list.begin(), list.end(), [target](const Candidate* a, const Candidate* b) {
    double da = std::fabs(a->difficulty - target);
    double db = std::fabs(b->difficulty - target);
    // The ID tie-break makes the order total for unique IDs, so the result does not depend on
    // std::sort being unstable.
    if (da != db) return da < db;
    return a->id < b->id;
  });
}

// Fisher–Yates from the last position down.
template <class T>
void shuffleCandidates(std::vector<T>& list, Draws& draws) {
  // Without this exit an empty list would make size() - 1 wrap to a huge index.
  if (list.size() < 2) return;
  for (size_t i = list.size() - 1; i >= 1; --i) {
    // The bound is i + 1 so that an element may stay in place. A list of three draws from 3, then
    // from 2.
    size_t j = static_cast<size_t>(draws.Below(static_cast<uint64_t>(i) + 1));
    std::swap(list[i], list[j]);
  }
}

// The unused candidates, in their given order, that pass `match` and the tolerance test.
template <class Match>
std::vector<const Candidate*> Eligible(const std::vector<Candidate>& candidates,
                                       const UsedIDs& used, const ComposeRules& rules,
                                       Match match) {
  // The pointers refer into `candidates`, which must stay alive and unchanged until Compose has
  // copied the chosen fields out.
  std::vector<const Candidate*> kept;
  for (const Candidate& c : candidates) {
    if (used.count(c.id) == 0 && match(c) && Fits(c, rules)) kept.push_back(&c);
  }
  return kept;
}

struct Picked {
  std::vector<const Candidate*> items;
  int64_t shortfall = 0;
};

// Expects n to be positive, which Compose ensures by skipping counts and needs of zero or less.
// With n = 5 and three kept, it takes 3 and reports a shortfall of 2.
Picked TakeFirst(std::vector<const Candidate*> kept, int64_t n) {
  Picked p;
  size_t take = std::min<uint64_t>(static_cast<uint64_t>(n), kept.size());
  kept.resize(take);
  p.items = std::move(kept);
  p.shortfall = n - static_cast<int64_t>(take);
  return p;
}

Picked pickByTagRule(const std::vector<Candidate>& candidates, const UsedIDs& used,
                     const ComposeRules& rules, const TagRule& rule, int64_t n) {
  auto kept = Eligible(candidates, used, rules,
                       [&](const Candidate& c) { return matchesTagRule(c, rule); });
  sortByDifficultyProximity(kept, rules.target_difficulty);
  return TakeFirst(std::move(kept), n);
}

Picked pickByType(const std::vector<Candidate>& candidates, const UsedIDs& used,
                  const ComposeRules& rules, const std::string& type, int64_t n) {
  auto kept = Eligible(candidates, used, rules,
                       [&](const Candidate& c) { return c.question_type == type; });
  sortByDifficultyProximity(kept, rules.target_difficulty);
  return TakeFirst(std::move(kept), n);
}

// Difficulty acts here only through the tolerance filter. The entire eligible list is shuffled
// before the cut, so each eligible candidate has the same chance, and the number of draws depends
// on the list's length.
Picked pickByTagRuleRandom(const std::vector<Candidate>& candidates, const UsedIDs& used,
                           const ComposeRules& rules, const TagRule& rule, int64_t n,
                           Draws& draws) {
  auto kept = Eligible(candidates, used, rules,
                       [&](const Candidate& c) { return matchesTagRule(c, rule); });
  shuffleCandidates(kept, draws);
  return TakeFirst(std::move(kept), n);
}

Picked pickByTypeRandom(const std::vector<Candidate>& candidates, const UsedIDs& used,
                        const ComposeRules& rules, const std::string& type, int64_t n,
                        Draws& draws) {
  auto kept = Eligible(candidates, used, rules,
                       [&](const Candidate& c) { return c.question_type == type; });
  shuffleCandidates(kept, draws);
  return TakeFirst(std::move(kept), n);
}

std::string JoinIDs(const std::vector<int64_t>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

// Include tags 3 and 5 with exclude tag 7 give "含标签3,5 不含7"; a rule with neither list gets the
// fixed text. The match mode does not appear.
std::string describeTagRule(const TagRule& rule) {
  std::string out;
  if (!rule.include_tags.empty()) out = "含标签" + JoinIDs(rule.include_tags);
  if (!rule.exclude_tags.empty()) {
    if (!out.empty()) out += ' ';
    out += "不含" + JoinIDs(rule.exclude_tags);
  }
  return out.empty() ? "标签规则" : out;
}

// The score of the first quota of the type with a positive score of its own, else 0.
double TypeScore(const ComposeRules& rules, const std::string& type) {
  for (const TypeQuota& q : rules.type_quotas) {
    if (q.question_type == type && q.score_each > 0) return q.score_each;
  }
  return 0;
}

double Round4(double v) { return std::round(v * 10000) / 10000; }

Result buildResult(std::vector<SelectedItem> items, std::vector<Shortage> shortages,
                   const ComposeRules& rules) {
  Result r;
  double weighted = 0, weights = 0;
  for (const SelectedItem& it : items) {
    r.total_score += it.score;
    // Items without a score weigh 1 so that they still count in the mean, though they add nothing
    // to the total. Three unscored items of 0.1, 0.2 and 0.2 average 0.5 / 3, rounded to 0.1667.
    double w = it.score > 0 ? it.score : 1;
    weighted += it.difficulty * w;
    weights += w;
  }
  double mean = weights > 0 ? weighted / weights : 0;
  r.average_difficulty = Round4(mean);
  // Taken from the unrounded mean, so rounding happens once. With no items the mean is 0 and the
  // delta is minus the target.
  r.difficulty_delta = Round4(mean - rules.target_difficulty);
  r.target_difficulty = rules.target_difficulty;
  r.applied_tolerance = 0;
  r.pool_item_ids.reserve(items.size());
  // The IDs must be read before `items` is moved from on the next line.
  for (const SelectedItem& it : items) r.pool_item_ids.push_back(it.pool_item_id);
  r.items = std::move(items);
  r.shortages = std::move(shortages);
  return r;
}

SelectedItem Chosen(const Candidate& c, double score, const char* reason) {
  return SelectedItem{c.id, c.question_type, c.title, score, c.difficulty, reason};
}

// The tag rules, then the quotas, with the given picking; the items in the order picked.
template <class PickTag, class PickType>
void Compose(const std::vector<Candidate>& candidates, const ComposeRules& rules,
             std::vector<SelectedItem>& items, std::vector<Shortage>& shortages, PickTag pick_tag,
             PickType pick_type) {
  UsedIDs used;
  for (const TagRule& rule : rules.tag_rules) {
    if (rule.count <= 0) continue;
    Picked p = pick_tag(candidates, used, rules, rule, rule.count);
    for (const Candidate* c : p.items) {
      // Marked at once, so that later rules and quotas cannot pick the same ID.
      used.insert(c->id);
      items.push_back(Chosen(*c, TypeScore(rules, c->question_type), kReasonTagRule));
    }
    if (p.shortfall > 0) shortages.push_back(Shortage{"tag", describeTagRule(rule), p.shortfall});
  }
  for (const TypeQuota& quota : rules.type_quotas) {
    if (quota.count <= 0) continue;
    // Counts what tag rules and earlier quotas already chose. Quotas of one type are therefore
    // running totals, not sums: 5 followed by 6 adds one item at the second quota, not six.
    int64_t have = std::count_if(items.begin(), items.end(), [&](const SelectedItem& it) {
      return it.question_type == quota.question_type;
    });
    int64_t need = quota.count - have;
    if (need <= 0) continue;
    Picked p = pick_type(candidates, used, rules, quota.question_type, need);
    // A quota without a score of its own borrows the one set by another quota of the same type.
    double score = quota.score_each > 0 ? quota.score_each : TypeScore(rules, quota.question_type);
    for (const Candidate* c : p.items) {
      used.insert(c->id);
      items.push_back(Chosen(*c, score, kReasonTypeQuota));
    }
    if (p.shortfall > 0) {
      shortages.push_back(Shortage{"type", quota.question_type, p.shortfall});
    }
  }
}

}  // namespace

Result Select(std::vector<Candidate> candidates, ComposeRules rules) {
  rules.Normalize();
  std::vector<SelectedItem> items;
  std::vector<Shortage> shortages;
  Compose(candidates, rules, items, shortages, pickByTagRule, pickByType);
  std::sort(items.begin(), items.end(), [](const SelectedItem& a, const SelectedItem& b) {
    if (a.question_type != b.question_type) return a.question_type < b.question_type;
    return a.pool_item_id < b.pool_item_id;
  });
  return buildResult(std::move(items), std::move(shortages), rules);
}

Result SelectWithRelax(std::vector<Candidate> candidates, double max_tolerance,
                       ComposeRules rules) {
  rules.Normalize();
  double ceiling = max_tolerance > 0 ? max_tolerance : 0.5;
  // The ceiling cannot lie below the starting tolerance, so a smaller maximum means a single pass.
  if (rules.difficulty_tolerance > ceiling) ceiling = rules.difficulty_tolerance;
  double tolerance = rules.difficulty_tolerance;
  Result last;
  for (int pass = 0; pass < kMaxRelaxPasses; ++pass) {
    rules.difficulty_tolerance = tolerance;
    last = Select(candidates, rules);
    last.applied_tolerance = tolerance;
    // Also returns when items are still short, once the ceiling has been tried.
    if (last.shortages.empty() || tolerance >= ceiling - kEpsilon) return last;
    // From 0.1 the passes use 0.2, 0.3 and so on; the last step is cut to the ceiling.
    tolerance = std::min(ceiling, tolerance + 0.1);
  }
  return last;
}

Result SelectWithSeed(std::vector<Candidate> candidates, int64_t seed, ComposeRules rules) {
  rules.Normalize();
  // One generator serves the tag picks, the quota picks and the final shuffle, in that order.
  Draws draws(seed);
  std::vector<SelectedItem> items;
  std::vector<Shortage> shortages;
  Compose(
      candidates, rules, items, shortages,
      [&](const std::vector<Candidate>& c, const UsedIDs& used, const ComposeRules& r,
          const TagRule& rule,
          int64_t n) { return pickByTagRuleRandom(c, used, r, rule, n, draws); },
      [&](const std::vector<Candidate>& c, const UsedIDs& used, const ComposeRules& r,
          const std::string& type,
          int64_t n) { return pickByTypeRandom(c, used, r, type, n, draws); });
  // Mixes the types and removes the tag-rules-first order of picking.
  shuffleCandidates(items, draws);
  return buildResult(std::move(items), std::move(shortages), rules);
}

double EffectiveDifficulty(std::optional<double> preset, std::optional<double> measured,
                           std::string_view body_json) {
  auto clamp = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
  if (measured.has_value()) return clamp(*measured);
  if (preset.has_value()) return clamp(*preset);
  if (body_json.empty()) return 0.5;
  // The last argument turns parse exceptions off; bad text comes back as a discarded value.
  json body = json::parse(body_json.begin(), body_json.end(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return 0.5;
  auto it = body.find("difficulty_preset");
  if (it == body.end()) return 0.5;
  // An explicit null counts as 0, whereas a missing key gives 0.5.
  if (it->is_null()) return 0;
  if (!it->is_number()) return 0.5;
  return clamp(it->get<double>());
}

}  // namespace orvella::papercompose
