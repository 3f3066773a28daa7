/*
 * Puts the approval, summary and children endpoints behind the oversight route group, with one
 * shared handler serving them all. The text beside a route is its failure message, which a handler
 * may replace through SetFailText.
 */
#include <memory>

#include "internal/features/gov/approvals/approvals.h"
#include "internal/features/gov/approvals/handler.h"

namespace orvella::features::gov {

void RegisterApprovalsRows(middleware::RouteGroups& g, ApprovalsDeps deps) {
  using H = approvals::Handler;
  using middleware::Bind;
  // The copied deps still refer to the caller's store, mode, node id and secret, so those must
  // outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.gov.GET("/gov/approvals", Bind(h, &H::ListApprovals), "读取审批失败");
  g.gov.POST("/gov/approvals", Bind(h, &H::CreateApproval), "保存失败");
  g.gov.POST("/gov/approvals/:id/decide", Bind(h, &H::DecideApproval), "只能处理待审批事项");
  g.gov.POST("/gov/approvals/pull", Bind(h, &H::PullDecisions), "读取审批失败");
  g.gov.POST("/gov/summary/push", Bind(h, &H::PushSummary), "统计失败");
  g.gov.POST("/gov/summary/rollup", Bind(h, &H::Rollup), "读取汇总失败");
  g.gov.GET("/gov/summaries", Bind(h, &H::ListSummaries), "读取汇总失败");
  g.gov.GET("/gov/children", Bind(h, &H::ListChildren), "读取下级失败");
  g.gov.GET("/gov/children/:id/detail", Bind(h, &H::FetchDetail), "调阅失败");
}

}  // namespace orvella::features::gov
