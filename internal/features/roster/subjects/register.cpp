/*
 * Binds the subject routes to one shared handler: the plain list for signed-in users, the manage
 * list and the changes for administrators.
 */
#include <memory>

#include "internal/features/roster/subjects/handler.h"
#include "internal/features/roster/subjects/subjects.h"

namespace orvella::features::roster {

void RegisterSubjectsRows(middleware::RouteGroups& g, SubjectsDeps deps) {
  using H = subjects::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.authed.GET("/subjects", Bind(h, &H::List), "list failed");
  g.admin.GET("/subjects/manage", Bind(h, &H::ListAdmin), "list failed");
  g.admin.POST("/subjects", Bind(h, &H::Create), "save failed");
  // The lookup before the change names its own step ("load failed").
  g.admin.PUT("/subjects/:code", Bind(h, &H::Update), "save failed");
  // DELETE leads to Disable, and the enable route below is its counterpart, so the pair works as a
  // switch on the same code.
  g.admin.DELETE_("/subjects/:code", Bind(h, &H::Disable), "save failed");
  g.admin.POST("/subjects/:code/enable", Bind(h, &H::Enable), "save failed");
}

}  // namespace orvella::features::roster
