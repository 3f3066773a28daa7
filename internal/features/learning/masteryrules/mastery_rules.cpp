// The mastery rules: read by teachers, saved by administrators.
#include <string>

#include "internal/features/learning/masteryrules/handler.h"
#include "internal/repository/learning/learning_json.h"
#include "internal/repository/learning/mastery_rules.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::learning::masteryrules {

void Handler::GetLearningMasteryRules(web::Context& c) const {
  c.JSON(200, repository::ToJSON(repository::GetLearningMasteryRules(store)));
}

void Handler::SaveLearningMasteryRules(web::Context& c) const {
  repository::LearningMasteryRules rules;
  // A subject key holding a NUL is a body that does not decode, as for the binder.
  if (web::JSONHoldsNUL(c.req().body)) throw web::HttpError(400, std::string(web::kNULInJSON));
  try {
    rules = repository::DecodeLearningMasteryRules(c.req().body);
  } catch (const repository::MasteryRulesDecodeError& e) {
    throw web::HttpError(400, e.what());
  }
  repository::SaveLearningMasteryRules(store, rules);
  c.JSON(200, repository::ToJSON(repository::GetLearningMasteryRules(store)));
}

}  // namespace orvella::features::learning::masteryrules
