/*
 * Puts the node-facing endpoints on the pub group, where each handler checks the caller's token or
 * join code itself.
 */
#include <memory>

#include "internal/features/gov/syncapi/handler.h"
#include "internal/features/gov/syncapi/syncapi.h"

namespace orvella::features::gov {

void RegisterSyncAPIRows(middleware::RouteGroups& g, SyncAPIDeps deps) {
  using H = syncapi::Handler;
  using middleware::Bind;
  // One handler serves all requests, and with it one pull_token_limit; a handler made per request
  // would start counting afresh each time.
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.GET("/sync/gov/publications", Bind(h, &H::SyncPublications), "读取下发内容失败");
  g.pub.GET("/sync/gov/decisions", Bind(h, &H::SyncDecisions), "读取审批结果失败");
  g.pub.GET("/sync/gov/detail", Bind(h, &H::SyncDetail), "读取失败");
  g.pub.GET("/sync/learning/dashboard", Bind(h, &H::SyncLearningDashboard), "dashboard failed");
  g.pub.POST("/sync/learning/pull-token", Bind(h, &H::SyncSetLearningPullToken), "save failed");
}

}  // namespace orvella::features::gov
