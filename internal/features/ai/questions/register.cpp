/*
 * Builds one question handler and binds its methods to routes, with reader routes in every mode
 * and knowledge administration outside "upper" mode.
 */
#include <memory>

#include "internal/features/ai/questions/handler.h"
#include "internal/features/ai/questions/questions.h"
#include "internal/runtime/config/config.h"

namespace orvella::features::ai {

void RegisterQuestionsRows(middleware::RouteGroups& g, QuestionsDeps deps) {
  using H = questions::Handler;
  using middleware::Bind;
  // Each route shares this handler. It holds references, so the configuration, store and service
  // must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  // Any mode other than exactly "upper" gets the school routes.
  const bool upper = deps.cfg.mode == "upper";
  web::Group& readers = upper ? g.upper_viewers : g.catalogue_readers;

  readers.POST("/nl-query", Bind(h, &H::Query), "nl query failed");
  readers.GET("/nl-query/schema", Bind(h, &H::Schema), "schema failed");
  readers.GET("/nl-query/history", Bind(h, &H::History), "history failed");
  readers.DELETE_("/nl-query/history/:id", Bind(h, &H::DeleteHistory), "delete failed");
  readers.POST("/nl-query/feedback", Bind(h, &H::Feedback), "feedback failed");
  if (upper) return;
  g.admin.GET("/nl-query/knowledge/stats", Bind(h, &H::KnowledgeStats), "knowledge stats failed");
  g.admin.POST("/nl-query/knowledge/reindex", Bind(h, &H::KnowledgeReindex), "reindex failed");
}

}  // namespace orvella::features::ai
