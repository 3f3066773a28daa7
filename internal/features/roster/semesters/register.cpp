/*
 * Registers the semester endpoints on one shared const handler. Catalogue readers may list, while
 * creating, changing, choosing the current semester and deleting are for administrators. Choosing
 * the current one has its own route, apart from the general update.
 */
#include <memory>

#include "internal/features/roster/semesters/handler.h"
#include "internal/features/roster/semesters/semesters.h"

namespace orvella::features::roster {

void RegisterSemestersRows(middleware::RouteGroups& g, SemestersDeps deps) {
  using H = semesters::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.catalogue_readers.GET("/semesters", Bind(h, &H::ListSemesters), "list failed");
  g.admin.POST("/semesters", Bind(h, &H::CreateSemester), "create failed");
  g.admin.PUT("/semesters/:id", Bind(h, &H::UpdateSemester), "update failed");
  g.admin.POST("/semesters/:id/set-current", Bind(h, &H::SetCurrentSemester), "set current failed");
  g.admin.DELETE_("/semesters/:id", Bind(h, &H::DeleteSemester), "delete failed");
}

}  // namespace orvella::features::roster
