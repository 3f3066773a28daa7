// Rows of the school's stages, grades, semesters and statistics (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

// Puts the stage and grade addresses on the sg handlers and the statistics and semester addresses
// on the st handlers. The group a row is added to decides which guard stands before it: plain
// lists on authed, statistics and the semester list on catalogue_readers, management on admin. The
// last argument is the 500 text for an error that no mapping recognises.
void RegisterStagesRows(middleware::RouteGroups& g,
                        const Module<schoolgradehandler::Handler>& sg,
                        const Module<statshandler::Handler>& st) {
  using G = schoolgradehandler::Handler;
  g.authed.GET("/school-stages", Bind(sg, &G::ListStages), "list failed");
  g.authed.GET("/school-grades", Bind(sg, &G::ListGrades), "list failed");
  g.admin.GET("/school-stages/manage", Bind(sg, &G::ListStagesManage), "list failed");
  // DELETE is bound to a disable here, and the enable row below takes the same code to undo it;
  // semesters differ, their DELETE goes to DeleteSemester.
  g.admin.DELETE_("/school-stages/:code", Bind(sg, &G::DisableStage), "save failed");
  g.admin.POST("/school-stages/:code/enable", Bind(sg, &G::EnableStage), "save failed");
  g.admin.GET("/school-grades/manage", Bind(sg, &G::ListGradesManage), "list failed");
  g.admin.DELETE_("/school-grades/:code", Bind(sg, &G::DisableGrade), "save failed");
  g.admin.POST("/school-grades/:code/enable", Bind(sg, &G::EnableGrade), "save failed");

  using S = statshandler::Handler;
  g.catalogue_readers.GET("/stats/detail", Bind(st, &S::Detail), "stats failed");
  g.catalogue_readers.GET("/stats/export.csv", Bind(st, &S::ExportCSV), "export failed");
  g.catalogue_readers.GET("/semesters", Bind(st, &S::ListSemesters), "list failed");
  g.admin.POST("/semesters", Bind(st, &S::CreateSemester), "create failed");
  g.admin.PUT("/semesters/:id", Bind(st, &S::UpdateSemester), "update failed");
  g.admin.POST("/semesters/:id/set-current", Bind(st, &S::SetCurrentSemester),
               "set current failed");
  g.admin.DELETE_("/semesters/:id", Bind(st, &S::DeleteSemester), "delete failed");
}

}  // namespace orvella::server
