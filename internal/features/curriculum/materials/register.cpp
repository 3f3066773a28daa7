// Rows of the scenarios' materials and the material collection dimensions (school mode).
#include <memory>

#include "internal/features/curriculum/materials/handler.h"
#include "internal/features/curriculum/materials/materials.h"

namespace orvella::features::curriculum {

void RegisterMaterialsRows(middleware::RouteGroups& g, MaterialsDeps deps) {
  using H = materials::Handler;
  using middleware::Bind;
  // Handler is an aggregate, so the braces fill its MaterialsDeps base from deps; giving it a
  // constructor would break this line. The copy holds a reference, so the store must outlive the
  // handler.
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/teaching-scenarios/:id/materials", Bind(h, &H::ListScenarioMaterials),
              "list failed");
  g.staff.GET("/material-dimensions", Bind(h, &H::List), "list failed");
  g.staff.GET("/material-dimensions/:id", Bind(h, &H::Get), "load failed");
  g.staff.GET("/scenario-materials", Bind(h, &H::ListMaterials), "list failed");
  g.staff.GET("/scenario-materials/:id", Bind(h, &H::GetMaterialItem), "load failed");
  // Shares CreateMaterialItem with POST /scenario-materials below. The handler tells the two apart
  // by the "id" path parameter, so renaming it here would make the scenario come from the body.
  g.admin.POST("/teaching-scenarios/:id/materials", Bind(h, &H::CreateMaterialItem), "save failed");
  g.admin.POST("/material-dimensions", Bind(h, &H::Create), "save failed");
  // The read before a change answers "load failed"; the write names its own step.
  g.admin.PUT("/material-dimensions/:id", Bind(h, &H::Update), "load failed");
  g.admin.DELETE_("/material-dimensions/:id", Bind(h, &H::Delete), "delete failed");
  g.admin.POST("/scenario-materials", Bind(h, &H::CreateMaterialItem), "save failed");
  g.admin.PUT("/scenario-materials/:id", Bind(h, &H::UpdateMaterialItem), "load failed");
  g.admin.DELETE_("/scenario-materials/:id", Bind(h, &H::DeleteMaterialItem), "delete failed");
}

}  // namespace orvella::features::curriculum
