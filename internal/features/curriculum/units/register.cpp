// Rows of the curriculum catalogue's chapters, sections and knowledge points (school mode):
// every signed-in staff user reads (a student token does not), the administrators write.
#include <memory>

#include "internal/features/curriculum/units/handler.h"
#include "internal/features/curriculum/units/units.h"

namespace orvella::features::curriculum {

void RegisterUnitsRows(middleware::RouteGroups& g, UnitsDeps deps) {
  using H = units::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/curriculum/textbooks/:id/units", Bind(h, &H::ListUnits), "list failed");
  g.staff.GET("/curriculum/units/:id", Bind(h, &H::GetUnit), "load failed");
  g.staff.GET("/curriculum/units/:id/sections", Bind(h, &H::ListSections), "list failed");
  g.staff.GET("/curriculum/units/:id/knowledge-points", Bind(h, &H::ListKnowledgePoints),
              "list failed");
  g.staff.GET("/curriculum/knowledge-points/:id", Bind(h, &H::GetKnowledgePoint), "load failed");

  // Writes name their load step themselves ("load failed"); deletes answer "load failed" for
  // any refusal, as their reads do.
  g.admin.POST("/curriculum/textbooks/:id/units", Bind(h, &H::CreateUnit), "save failed");
  g.admin.PUT("/curriculum/units/:id", Bind(h, &H::UpdateUnit), "save failed");
  g.admin.DELETE_("/curriculum/units/:id", Bind(h, &H::DeleteUnit), "load failed");
  g.admin.POST("/curriculum/units/:id/sections", Bind(h, &H::CreateSection), "save failed");
  g.admin.PUT("/curriculum/sections/:id", Bind(h, &H::UpdateSection), "save failed");
  g.admin.DELETE_("/curriculum/sections/:id", Bind(h, &H::DeleteSection), "load failed");
  g.admin.POST("/curriculum/units/:id/knowledge-points", Bind(h, &H::CreateKnowledgePoint),
               "save failed");
  g.admin.PUT("/curriculum/knowledge-points/:id", Bind(h, &H::UpdateKnowledgePoint), "save failed");
  g.admin.DELETE_("/curriculum/knowledge-points/:id", Bind(h, &H::DeleteKnowledgePoint),
                  "load failed");
}

}  // namespace orvella::features::curriculum
