/*
 * Registers the organisation structure for administrators in two variants. School mode gets the
 * tree, colleges, majors and classes, while upper mode gets colleges and majors alone. Both go
 * through one helper for the common rows, so a change there reaches both modes. Each registration
 * builds its own const handler and shares it among its rows.
 */
#include <memory>

#include "internal/features/roster/orgstructure/handler.h"
#include "internal/features/roster/orgstructure/orgstructure.h"

namespace orvella::features::roster {
namespace {

using H = orgstructure::Handler;
using middleware::Bind;

// Colleges and majors: the part of the structure that both modes keep.
void CollegeAndMajorRows(web::Group& a, const std::shared_ptr<const H>& h) {
  a.GET("/org/colleges", Bind(h, &H::ListColleges), "list failed");
  a.POST("/org/colleges", Bind(h, &H::CreateCollege), "create failed");
  a.PUT("/org/colleges/:id", Bind(h, &H::UpdateCollege), "update failed");
  a.DELETE_("/org/colleges/:id", Bind(h, &H::DeleteCollege), "delete failed");
  a.GET("/org/majors", Bind(h, &H::ListMajors), "list failed");
  a.POST("/org/majors", Bind(h, &H::CreateMajor), "create failed");
  a.PUT("/org/majors/:id", Bind(h, &H::UpdateMajor), "update failed");
  a.DELETE_("/org/majors/:id", Bind(h, &H::DeleteMajor), "delete failed");
}

}  // namespace

void RegisterOrgStructureRows(middleware::RouteGroups& g, OrgStructureDeps deps) {
  // Held by shared pointer because the routes go on using the handler after this function has
  // returned.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& a = g.admin;
  a.GET("/org/tree", Bind(h, &H::Tree), "tree failed");
  // Adds the common rows with the same handler; a college or major row added here instead would be
  // absent from upper mode.
  CollegeAndMajorRows(a, h);
  a.GET("/org/classes", Bind(h, &H::ListClasses), "list failed");
  a.POST("/org/classes", Bind(h, &H::CreateClass), "create failed");
  a.PUT("/org/classes/:id", Bind(h, &H::UpdateClass), "update failed");
  a.DELETE_("/org/classes/:id", Bind(h, &H::DeleteClass), "delete failed");
}

void RegisterUpperOrgStructureRows(middleware::RouteGroups& g, OrgStructureDeps deps) {
  CollegeAndMajorRows(g.admin, std::make_shared<const H>(H{deps}));
}

}  // namespace orvella::features::roster
