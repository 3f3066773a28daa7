// Rows of the teaching scenarios with their materials and questions, and of the evaluation
// dimension catalogues (school mode): every signed-in staff user reads (a student token does
// not), administrators change.
#include "internal/server/routes.h"

namespace orvella::server {

// Registers five handler modules, one block each: two dimension catalogues, the materials, the
// scenarios and their questions. The blocks follow one pattern, with list and single reads on the
// staff group and create, update and delete on the administrators' group. The exception is the
// composing of questions, a POST that staff may call. Nothing passes between the blocks, so one
// can be changed without touching the rest.
void RegisterScenarioRows(middleware::RouteGroups& g, const ScenarioModules& m) {
  {
    using H = assessmenthandler::Handler;
    // A reference into m, not a copy. The braces around each block let H and h be declared again
    // for the next module.
    const auto& h = m.assessment;
    g.staff.GET("/assessment-dimensions", Bind(h, &H::List), "list failed");
    g.staff.GET("/assessment-dimensions/:id", Bind(h, &H::Get), "load failed");
    g.admin.POST("/assessment-dimensions", Bind(h, &H::Create), "save failed");
    // The read before the change answers "load failed"; the write names its own step.
    g.admin.PUT("/assessment-dimensions/:id", Bind(h, &H::Update), "load failed");
    // Answers with the text of the read before the change, as the update above does; the deletes
    // of materials and their dimensions say "delete failed" instead.
    g.admin.DELETE_("/assessment-dimensions/:id", Bind(h, &H::Delete), "load failed");
  }
  {
    using H = processevalhandler::Handler;
    const auto& h = m.process_eval;
    g.staff.GET("/process-eval-dimensions", Bind(h, &H::List), "list failed");
    g.staff.GET("/process-eval-dimensions/:id", Bind(h, &H::Get), "load failed");
    g.admin.POST("/process-eval-dimensions", Bind(h, &H::Create), "save failed");
    g.admin.PUT("/process-eval-dimensions/:id", Bind(h, &H::Update), "load failed");
    g.admin.DELETE_("/process-eval-dimensions/:id", Bind(h, &H::Delete), "load failed");
  }
  {
    using H = materialhandler::Handler;
    const auto& h = m.material;
    // Served by the material module although the path starts with "/teaching-scenarios", so it is
    // found here and not in the scenario block.
    g.staff.GET("/teaching-scenarios/:id/materials", Bind(h, &H::ListScenarioMaterials),
                "list failed");
    g.staff.GET("/material-dimensions", Bind(h, &H::List), "list failed");
    g.staff.GET("/material-dimensions/:id", Bind(h, &H::Get), "load failed");
    g.staff.GET("/scenario-materials", Bind(h, &H::ListMaterials), "list failed");
    g.staff.GET("/scenario-materials/:id", Bind(h, &H::GetMaterialItem), "load failed");
    // The same method is bound again below without an id, so it has to cope with both forms:
    // "/teaching-scenarios/12/materials" brings 12 as :id, and that 12 is a scenario, while
    // "/scenario-materials" brings none.
    g.admin.POST("/teaching-scenarios/:id/materials", Bind(h, &H::CreateMaterialItem),
                 "save failed");
    g.admin.POST("/material-dimensions", Bind(h, &H::Create), "save failed");
    g.admin.PUT("/material-dimensions/:id", Bind(h, &H::Update), "load failed");
    g.admin.DELETE_("/material-dimensions/:id", Bind(h, &H::Delete), "delete failed");
    g.admin.POST("/scenario-materials", Bind(h, &H::CreateMaterialItem), "save failed");
    // Here :id is the material itself, unlike in the nested path above.
    g.admin.PUT("/scenario-materials/:id", Bind(h, &H::UpdateMaterialItem), "load failed");
    g.admin.DELETE_("/scenario-materials/:id", Bind(h, &H::DeleteMaterialItem), "delete failed");
  }
  {
    using H = scenariohandler::Handler;
    const auto& h = m.scenarios;
    g.staff.GET("/teaching-scenarios", Bind(h, &H::List), "list failed");
    g.staff.GET("/teaching-scenarios/:id", Bind(h, &H::Get), "load failed");
    g.admin.POST("/teaching-scenarios", Bind(h, &H::Create), "save failed");
    g.admin.PUT("/teaching-scenarios/:id", Bind(h, &H::Update), "load failed");
    g.admin.DELETE_("/teaching-scenarios/:id", Bind(h, &H::Delete), "load failed");
  }
  {
    using H = scenarioquestionhandler::Handler;
    const auto& h = m.questions;
    g.staff.GET("/scenario-questions", Bind(h, &H::List), "list failed");
    g.staff.GET("/scenario-questions/:id", Bind(h, &H::Get), "load failed");
    // The only POST on the staff group in this function; moving it beside the other POST rows
    // would shut out staff who are not administrators.
    g.staff.POST("/scenario-questions/compose", Bind(h, &H::Compose), "compose failed");
    g.admin.POST("/scenario-questions", Bind(h, &H::Create), "save failed");
    g.admin.PUT("/scenario-questions/:id", Bind(h, &H::Update), "load failed");
    g.admin.DELETE_("/scenario-questions/:id", Bind(h, &H::Delete), "load failed");
  }
}

}  // namespace orvella::server
