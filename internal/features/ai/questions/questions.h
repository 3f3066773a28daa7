// Natural-language questions of staff: asking, the query views' description, the caller's own
// audited history with feedback and deletion, and on a school node the administrators' counts
// and rebuild of the retrieval knowledge.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
}
namespace orvella::nlquery {
class Service;
}

namespace orvella::features::ai {

struct QuestionsDeps {
  const config::Config& cfg;
  repository::Store& store;
  const orvella::nlquery::Service& service;  // made once by the composition root
};

// School: catalogue readers (admin, teacher, viewer) POST /nl-query, GET /nl-query/schema,
// GET /nl-query/history, DELETE /nl-query/history/:id, POST /nl-query/feedback; administrators
// GET /nl-query/knowledge/stats, POST /nl-query/knowledge/reindex. Upper: the first five for
// upper viewers.
void RegisterQuestionsRows(middleware::RouteGroups& g, QuestionsDeps deps);

}  // namespace orvella::features::ai
