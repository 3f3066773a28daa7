/*
 * Puts the wrong-book endpoints on the terminal route group, all bound to one shared const handler
 * built from the given dependencies, each with its own failure text.
 */
#include <memory>

#include "internal/features/examresults/wrongbook/handler.h"
#include "internal/features/examresults/wrongbook/wrongbook.h"

namespace orvella::features::examresults {

void RegisterWrongBookRows(middleware::RouteGroups& g, WrongBookDeps deps) {
  using H = wrongbook::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.terminal;
  t.GET("/device/wrong-questions", Bind(h, &H::List), "list failed");
  t.GET("/device/wrong-questions/:id", Bind(h, &H::Get), "get failed");
  t.PUT("/device/wrong-questions/:id/mastered", Bind(h, &H::SetMastered), "update failed");
}

}  // namespace orvella::features::examresults
