// The organisation structure's endpoints (orgstructure.cpp).
#pragma once

#include "internal/features/roster/orgstructure/orgstructure.h"
#include "platform/web/web.h"

namespace orvella::features::roster::orgstructure {

struct Handler : OrgStructureDeps {
  // GET /api/v1/org/tree
  void Tree(web::Context& c) const;
  // GET|POST /api/v1/org/colleges, PUT|DELETE /api/v1/org/colleges/:id
  void ListColleges(web::Context& c) const;
  void CreateCollege(web::Context& c) const;
  void UpdateCollege(web::Context& c) const;
  void DeleteCollege(web::Context& c) const;
  // GET /api/v1/org/majors?college_id=, POST, PUT|DELETE /api/v1/org/majors/:id
  void ListMajors(web::Context& c) const;
  void CreateMajor(web::Context& c) const;
  void UpdateMajor(web::Context& c) const;
  void DeleteMajor(web::Context& c) const;
  // GET /api/v1/org/classes?major_id=, POST, PUT|DELETE /api/v1/org/classes/:id
  void ListClasses(web::Context& c) const;
  void CreateClass(web::Context& c) const;
  void UpdateClass(web::Context& c) const;
  void DeleteClass(web::Context& c) const;
};

}  // namespace orvella::features::roster::orgstructure
