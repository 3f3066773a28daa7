/*
 * Binds the stage and grade routes to one shared handler. The plain lists go to the group of
 * signed-in users, the manage lists and the switches to the administrators' group.
 */
#include <memory>

#include "internal/features/roster/stages/handler.h"
#include "internal/features/roster/stages/stages.h"

namespace orvella::features::roster {

void RegisterStagesRows(middleware::RouteGroups& g, StagesDeps deps) {
  using H = stages::Handler;
  using middleware::Bind;
  // The handler's base is filled from deps, which hold a reference, so the store must outlive the
  // routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.authed.GET("/school-stages", Bind(h, &H::ListStages), "list failed");
  g.authed.GET("/school-grades", Bind(h, &H::ListGrades), "list failed");
  g.admin.GET("/school-stages/manage", Bind(h, &H::ListStagesManage), "list failed");
  g.admin.DELETE_("/school-stages/:code", Bind(h, &H::DisableStage), "save failed");
  g.admin.POST("/school-stages/:code/enable", Bind(h, &H::EnableStage), "save failed");
  g.admin.GET("/school-grades/manage", Bind(h, &H::ListGradesManage), "list failed");
  g.admin.DELETE_("/school-grades/:code", Bind(h, &H::DisableGrade), "save failed");
  g.admin.POST("/school-grades/:code/enable", Bind(h, &H::EnableGrade), "save failed");
}

}  // namespace orvella::features::roster
