#include <memory>

#include "internal/features/gov/reports/handler.h"
#include "internal/features/gov/reports/reports.h"

namespace orvella::features::gov {

void RegisterReportsRows(middleware::RouteGroups& g, ReportsDeps deps) {
  using H = reports::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.gov.GET("/gov/projects", Bind(h, &H::ListProjects), "读取项目资料失败");
  g.gov.POST("/gov/projects", Bind(h, &H::CreateProject), "保存失败");
}

}  // namespace orvella::features::gov
