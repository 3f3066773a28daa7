/*
 * Connects the equipment endpoints to their routes, with reads in the catalogue readers' group and
 * writes in the teachers' group.
 */
#include <memory>

#include "internal/features/experiments/equipment/equipment.h"
#include "internal/features/experiments/equipment/handler.h"

namespace orvella::features::experiments {

void RegisterEquipmentRows(middleware::RouteGroups& g, EquipmentDeps deps) {
  using H = equipment::Handler;
  using middleware::Bind;
  // H is an aggregate, so it is built with braces first; it keeps a reference to the store, which
  // must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});

  g.catalogue_readers.GET("/equipment", Bind(h, &H::List), "list failed");
  g.catalogue_readers.GET("/equipment/:id", Bind(h, &H::Get), "get failed");
  g.teachers.POST("/equipment", Bind(h, &H::Create), "create failed");
  g.teachers.PUT("/equipment/:id", Bind(h, &H::Update), "update failed");
  g.teachers.DELETE_("/equipment/:id", Bind(h, &H::Delete), "delete failed");
}

}  // namespace orvella::features::experiments
