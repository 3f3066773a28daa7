// Rows of the school's stages, grades, semesters and statistics (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterStagesRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& sg = r.handlers.school_grades;
  using G = schoolgradehandler::Handler;
  g.authed.GET("/school-stages", Bind(sg, &G::ListStages), "list failed");
  g.authed.GET("/school-grades", Bind(sg, &G::ListGrades), "list failed");
  s.admin.GET("/school-stages/manage", Bind(sg, &G::ListStagesManage), "list failed");
  s.admin.DELETE_("/school-stages/:code", Bind(sg, &G::DisableStage), "save failed");
  s.admin.POST("/school-stages/:code/enable", Bind(sg, &G::EnableStage), "save failed");
  s.admin.GET("/school-grades/manage", Bind(sg, &G::ListGradesManage), "list failed");
  s.admin.DELETE_("/school-grades/:code", Bind(sg, &G::DisableGrade), "save failed");
  s.admin.POST("/school-grades/:code/enable", Bind(sg, &G::EnableGrade), "save failed");

  const auto& st = r.handlers.stats;
  using S = statshandler::Handler;
  s.catalogue_readers.GET("/stats/detail", Bind(st, &S::Detail), "stats failed");
  s.catalogue_readers.GET("/stats/export.csv", Bind(st, &S::ExportCSV), "export failed");
  s.catalogue_readers.GET("/semesters", Bind(st, &S::ListSemesters), "list failed");
  s.admin.POST("/semesters", Bind(st, &S::CreateSemester), "create failed");
  s.admin.PUT("/semesters/:id", Bind(st, &S::UpdateSemester), "update failed");
  s.admin.POST("/semesters/:id/set-current", Bind(st, &S::SetCurrentSemester),
               "set current failed");
  s.admin.DELETE_("/semesters/:id", Bind(st, &S::DeleteSemester), "delete failed");
}

}  // namespace orvella::server
