// Rows of the school's stages, grades, semesters and statistics (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterStagesRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& sg = r.handlers.school_grades;
  using G = schoolgradehandler::Handler;
  g.authed.GET("/school-stages", Bind(sg, &G::ListStages));
  g.authed.GET("/school-grades", Bind(sg, &G::ListGrades));
  s.admin.GET("/school-stages/manage", Bind(sg, &G::ListStagesManage));
  s.admin.DELETE_("/school-stages/:code", Bind(sg, &G::DisableStage));
  s.admin.POST("/school-stages/:code/enable", Bind(sg, &G::EnableStage));
  s.admin.GET("/school-grades/manage", Bind(sg, &G::ListGradesManage));
  s.admin.DELETE_("/school-grades/:code", Bind(sg, &G::DisableGrade));
  s.admin.POST("/school-grades/:code/enable", Bind(sg, &G::EnableGrade));

  const auto& st = r.handlers.stats;
  using S = statshandler::Handler;
  s.catalogue_readers.GET("/stats/detail", Bind(st, &S::Detail));
  s.catalogue_readers.GET("/stats/export.csv", Bind(st, &S::ExportCSV));
  s.catalogue_readers.GET("/semesters", Bind(st, &S::ListSemesters));
  s.admin.POST("/semesters", Bind(st, &S::CreateSemester));
  s.admin.PUT("/semesters/:id", Bind(st, &S::UpdateSemester));
  s.admin.POST("/semesters/:id/set-current", Bind(st, &S::SetCurrentSemester));
  s.admin.DELETE_("/semesters/:id", Bind(st, &S::DeleteSemester));
}

}  // namespace orvella::server
