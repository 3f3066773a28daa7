// Rows of the curriculum catalogue (school mode): every signed-in staff user reads (a student
// token does not), the administrators write.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterCurriculumRows(middleware::RouteGroups& g,
                            const Module<curriculumhandler::Handler>& h) {
  using H = curriculumhandler::Handler;
  g.staff.GET("/curriculum/series", Bind(h, &H::ListSeries), "list failed");
  g.staff.GET("/curriculum/series/:id", Bind(h, &H::GetSeries), "load failed");
  g.staff.GET("/curriculum/textbooks", Bind(h, &H::ListTextbooks), "list failed");
  g.staff.GET("/curriculum/textbooks/:id", Bind(h, &H::GetTextbook), "load failed");
  g.staff.GET("/curriculum/textbooks/:id/tree", Bind(h, &H::GetTextbookTree), "tree failed");
  g.staff.GET("/curriculum/textbooks/:id/units", Bind(h, &H::ListUnits), "list failed");
  g.staff.GET("/curriculum/units/:id", Bind(h, &H::GetUnit), "load failed");
  g.staff.GET("/curriculum/units/:id/sections", Bind(h, &H::ListSections), "list failed");
  g.staff.GET("/curriculum/units/:id/knowledge-points", Bind(h, &H::ListKnowledgePoints),
              "list failed");
  g.staff.GET("/curriculum/knowledge-points/:id", Bind(h, &H::GetKnowledgePoint), "load failed");
  g.staff.GET("/curriculum/knowledge-points/:id/experiments", Bind(h, &H::ListKPExperiments),
              "list failed");
  g.staff.GET("/curriculum/coverage", Bind(h, &H::ListCoverage), "list failed");
  g.staff.GET("/curriculum/activities", Bind(h, &H::ListActivities), "list failed");
  g.staff.GET("/curriculum/activities/:id", Bind(h, &H::GetActivity), "load failed");

  // Writes name their load step themselves ("load failed"); deletes answer "load failed" for
  // any refusal, as their reads do.
  g.admin.POST("/curriculum/series", Bind(h, &H::CreateSeries), "save failed");
  g.admin.PUT("/curriculum/series/:id", Bind(h, &H::UpdateSeries), "save failed");
  g.admin.DELETE_("/curriculum/series/:id", Bind(h, &H::DeleteSeries), "load failed");
  g.admin.POST("/curriculum/textbooks", Bind(h, &H::CreateTextbook), "save failed");
  g.admin.PUT("/curriculum/textbooks/:id", Bind(h, &H::UpdateTextbook), "save failed");
  g.admin.DELETE_("/curriculum/textbooks/:id", Bind(h, &H::DeleteTextbook), "load failed");
  g.admin.POST("/curriculum/textbooks/:id/units", Bind(h, &H::CreateUnit), "save failed");
  g.admin.PUT("/curriculum/units/:id", Bind(h, &H::UpdateUnit), "save failed");
  g.admin.DELETE_("/curriculum/units/:id", Bind(h, &H::DeleteUnit), "load failed");
  g.admin.POST("/curriculum/units/:id/sections", Bind(h, &H::CreateSection), "save failed");
  g.admin.PUT("/curriculum/sections/:id", Bind(h, &H::UpdateSection), "save failed");
  g.admin.DELETE_("/curriculum/sections/:id", Bind(h, &H::DeleteSection), "load failed");
  g.admin.POST("/curriculum/units/:id/knowledge-points", Bind(h, &H::CreateKnowledgePoint),
               "save failed");
  g.admin.PUT("/curriculum/knowledge-points/:id", Bind(h, &H::UpdateKnowledgePoint),
              "save failed");
  g.admin.DELETE_("/curriculum/knowledge-points/:id", Bind(h, &H::DeleteKnowledgePoint),
                  "load failed");
  g.admin.PUT("/curriculum/knowledge-points/:id/experiments", Bind(h, &H::SetKPExperiments),
              "save failed");
  g.admin.POST("/curriculum/knowledge-points/experiments/bulk",
               Bind(h, &H::BulkSetKPExperiments), "save failed");
  g.admin.POST("/curriculum/activities", Bind(h, &H::CreateActivity), "save failed");
  g.admin.PUT("/curriculum/activities/:id", Bind(h, &H::UpdateActivity), "save failed");
  g.admin.DELETE_("/curriculum/activities/:id", Bind(h, &H::DeleteActivity), "load failed");
}

}  // namespace orvella::server
