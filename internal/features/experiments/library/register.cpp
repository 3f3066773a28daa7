/*
 * Connects the library's handler methods to URL rows, where a row's group decides who may call it.
 * One function serves school mode, with reads for experiment readers and writes for teachers; the
 * other puts the same rows on the administrators' group. A row added to one mode must be added to
 * the other by hand to keep them equal.
 */
#include <memory>

#include "internal/features/experiments/library/handler.h"
#include "internal/features/experiments/library/library.h"

namespace orvella::features::experiments {

void RegisterLibraryRows(middleware::RouteGroups& g, LibraryDeps deps) {
  using X = library::Handler;
  using middleware::Bind;
  // The rows share this one const handler through its shared pointer. The references in deps must
  // stay valid for as long as the rows are served.
  const auto x = std::make_shared<const X>(X{deps});
  g.experiment_readers.GET("/experiments", Bind(x, &X::List), "list failed");
  g.experiment_readers.GET("/experiments/:id", Bind(x, &X::Get), "get failed");
  g.teachers.POST("/experiments", Bind(x, &X::Create), "create failed");
  g.teachers.PUT("/experiments/:id", Bind(x, &X::Update), "update failed");
  g.teachers.DELETE_("/experiments/:id", Bind(x, &X::Delete), "delete failed");
  // Shares its failure text with Update and UpdateAIExpCode, so that text alone does not tell
  // which write failed.
  g.teachers.PUT("/experiments/:id/rubric", Bind(x, &X::UpdateRubric), "update failed");
  g.teachers.PUT("/experiments/:id/ai-exp-code", Bind(x, &X::UpdateAIExpCode), "update failed");
}

void RegisterUpperLibraryRows(middleware::RouteGroups& g, LibraryDeps deps) {
  using X = library::Handler;
  using middleware::Bind;
  const auto x = std::make_shared<const X>(X{deps});
  g.admin.GET("/experiments", Bind(x, &X::List), "list failed");
  g.admin.POST("/experiments", Bind(x, &X::Create), "create failed");
  g.admin.GET("/experiments/:id", Bind(x, &X::Get), "get failed");
  g.admin.PUT("/experiments/:id", Bind(x, &X::Update), "update failed");
  g.admin.DELETE_("/experiments/:id", Bind(x, &X::Delete), "delete failed");
  g.admin.PUT("/experiments/:id/rubric", Bind(x, &X::UpdateRubric), "update failed");
  g.admin.PUT("/experiments/:id/ai-exp-code", Bind(x, &X::UpdateAIExpCode), "update failed");
}

}  // namespace orvella::features::experiments
