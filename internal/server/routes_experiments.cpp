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
}

}  // namespace orvella::server
