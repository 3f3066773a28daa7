// The scenario question bank under /api/v1/scenario-questions (school mode): every signed-in staff
// user reads it and composes sample sets from it (a student token does not), administrators
// change it.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct ScenarioQuestionsDeps {
  repository::Store& store;
};

// Staff: GET /scenario-questions[/:id], POST /scenario-questions/compose. Administrators: POST
// /scenario-questions, PUT and DELETE /scenario-questions/:id.
void RegisterScenarioQuestionsRows(middleware::RouteGroups& g, ScenarioQuestionsDeps deps);

}  // namespace orvella::features::curriculum
