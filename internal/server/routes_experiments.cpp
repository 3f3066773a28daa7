// Rows of the experiment library (staff): the equipment catalogue, read by every staff reader
// and kept by teachers and administrators. School mode only.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExperimentRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& h = r.handlers.equipment;
  using H = equipmenthandler::Handler;

  s.catalogue_readers.GET("/equipment", Bind(h, &H::List), "list failed");
  s.catalogue_readers.GET("/equipment/:id", Bind(h, &H::Get), "get failed");
  s.teachers.POST("/equipment", Bind(h, &H::Create), "create failed");
  s.teachers.PUT("/equipment/:id", Bind(h, &H::Update), "update failed");
  s.teachers.DELETE_("/equipment/:id", Bind(h, &H::Delete), "delete failed");

  // Export and import of experiments: the JSON document and the ZIP bundle.
  {
    const auto& x = r.handlers.experiments;
    using X = experimenthandler::Handler;
    s.experiment_readers.GET("/experiments/:id/export.json", Bind(x, &X::ExportJSON), "get failed");
    s.teachers.POST("/experiments/import", Bind(x, &X::ImportJSON), "import failed");
    s.experiment_readers.GET("/experiments/:id/export.zip", Bind(x, &X::ExportZIP),
                             "export zip failed");
    s.teachers.POST("/experiments/import.zip", Bind(x, &X::ImportZIP), "import failed");
  }
}

}  // namespace orvella::server
