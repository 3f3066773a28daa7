// Automatic composition of papers from the question pool under /api/v1/question-banks (school
// mode, teachers and administrators): the preview of a composition, whether its rules can be met
// in full, the generation of a new draft paper and the regeneration of an editable paper's items
// from its stored rules.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::questionbanks {

struct ComposeDeps {
  repository::Store& store;
};

// Teachers: POST /question-banks/auto-compose/{preview,validate,generate},
// POST /question-banks/:id/auto-compose/regenerate.
void RegisterComposeRows(middleware::RouteGroups& g, ComposeDeps deps);

}  // namespace orvella::features::questionbanks
