// The stages' and grades' endpoints (stages.cpp).
#pragma once

#include "internal/features/roster/stages/stages.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct SchoolStage;
struct SchoolGrade;
}  // namespace orvella::repository

namespace orvella::features::roster::stages {

struct Handler : StagesDeps {
  // GET /api/v1/school-stages
  void ListStages(web::Context& c) const;
  // GET /api/v1/school-stages/manage
  void ListStagesManage(web::Context& c) const;
  // DELETE /api/v1/school-stages/:code
  void DisableStage(web::Context& c) const;
  // POST /api/v1/school-stages/:code/enable
  void EnableStage(web::Context& c) const;
  // GET /api/v1/school-grades (query "stage")
  void ListGrades(web::Context& c) const;
  // GET /api/v1/school-grades/manage (query "stage")
  void ListGradesManage(web::Context& c) const;
  // DELETE /api/v1/school-grades/:code
  void DisableGrade(web::Context& c) const;
  // POST /api/v1/school-grades/:code/enable
  void EnableGrade(web::Context& c) const;
};

// {"code", "name", "sort_order", "enabled", "remark"}.
web::ojson ToJSON(const repository::SchoolStage& s);
// {"code", "name", "stage_code", "stage_name", "sort_order", "enabled", "remark"}; "stage_name"
// is left out when the stage has no name.
web::ojson ToJSON(const repository::SchoolGrade& g);

}  // namespace orvella::features::roster::stages
