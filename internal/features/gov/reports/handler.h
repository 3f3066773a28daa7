// The project material endpoints (projects.cpp).
#pragma once

#include "internal/features/gov/reports/reports.h"
#include "platform/web/web.h"

namespace orvella::features::gov::reports {

struct Handler : ReportsDeps {
  // GET /api/v1/gov/projects
  void ListProjects(web::Context& c) const;
  // POST /api/v1/gov/projects (school nodes)
  void CreateProject(web::Context& c) const;
};

}  // namespace orvella::features::gov::reports
