// The learning rollup: per active child the figures it last reported, or the node's own.
#include "internal/features/learning/rollup/handler.h"
#include "internal/repository/learning/learning_rollup.h"

namespace orvella::features::learning::rollup {
namespace {

web::ojson RollupRowJSON(const repository::UpperLearningChildSummary& r) {
  return web::ojson{{"child_code", r.child_code},       {"child_name", r.child_name},
                    {"student_count", r.student_count}, {"class_count", r.class_count},
                    {"mastery_rate", r.mastery_rate},   {"coverage_rate", r.coverage_rate},
                    {"evidence_7d", r.evidence_7d},     {"note", r.note}};
}

}  // namespace

void Handler::GetLearningRollup(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& row : repository::GetLocalLearningRollup(store))
    items.push_back(RollupRowJSON(row));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::learning::rollup
