/*
 * Puts the report and project endpoints behind the oversight route group, with one shared handler.
 * The retry, confirm and grade routes carry the same text as the refusal their handler throws when
 * the repository finds no matching report.
 */
#include <memory>

#include "internal/features/gov/reports/handler.h"
#include "internal/features/gov/reports/reports.h"

namespace orvella::features::gov {

void RegisterReportsRows(middleware::RouteGroups& g, ReportsDeps deps) {
  using H = reports::Handler;
  using middleware::Bind;
  // The handler keeps references from deps, so what they refer to must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.gov.GET("/gov/reports", Bind(h, &H::ListReports), "读取报告失败");
  g.gov.POST("/gov/reports", Bind(h, &H::CreateReport), "保存失败");
  g.gov.POST("/gov/reports/scan", Bind(h, &H::UploadReportScan), "保存报告失败");
  g.gov.POST("/gov/reports/:id/ocr-retry", Bind(h, &H::RetryReportOCR), "只能重试带扫描件的报告");
  g.gov.POST("/gov/reports/:id/confirm", Bind(h, &H::ConfirmReport), "只能确认识别草稿");
  g.gov.POST("/gov/reports/:id/grade", Bind(h, &H::GradeReport), "只能批阅已确认提交的报告");
  g.gov.GET("/gov/projects", Bind(h, &H::ListProjects), "读取项目资料失败");
  g.gov.POST("/gov/projects", Bind(h, &H::CreateProject), "保存失败");
}

}  // namespace orvella::features::gov
