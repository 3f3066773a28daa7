#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/features/ops/contentclear/contentclear.h"
#include "platform/web/web.h"

namespace orvella::features::ops::contentclear {

inline constexpr char kConfirm[] = "清空站点内容";
inline constexpr char kMediaBucket[] = "videos";
// Messages of the purge at most; then kMoreErrors and the purge stops.
inline constexpr size_t kMaxPurgeErrors = 20;
inline constexpr char kMoreErrors[] = "…更多错误已省略";

struct Handler : ContentClearDeps {
  // POST /api/v1/ops/content-pack/clear {"confirm", "subject", "include_*"...}: 200 {"ok": true,
  // "result"}; 400 "invalid body", the confirmation's text, kNothingToClear or "<step>: clear
  // failed".
  void Clear(web::Context& c) const;
};

// The object-store folders of the cleared kinds, in the order experiments, papers, question
// pool, lesson plans: the kind's whole folder, or with a subject one folder per listed ID.
struct PurgeKinds {
  bool experiments = false, question_banks = false, question_pool = false, lesson_plans = false;
};
std::vector<std::string> PurgePrefixes(const PurgeKinds& kinds, bool filtered,
                                       const std::vector<int64_t>& experiments,
                                       const std::vector<int64_t>& question_banks,
                                       const std::vector<int64_t>& question_pool,
                                       const std::vector<int64_t>& lesson_plans);

// Removes every prefix with `remove` (the objects removed; throws its failure): the total and
// the messages "<bucket>/<prefix>: <error>", at most kMaxPurgeErrors, then kMoreErrors, after
// which no further prefix is tried.
struct PurgeOutcome {
  int64_t removed = 0;
  std::vector<std::string> errors;
};
PurgeOutcome Purge(const std::vector<std::string>& prefixes,
                   const std::function<int64_t(const std::string& prefix)>& remove);

}  // namespace orvella::features::ops::contentclear
