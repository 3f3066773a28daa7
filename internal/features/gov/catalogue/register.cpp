/*
 * Puts the publication, plan and knowledge graph endpoints behind the oversight route group, all
 * served by one shared handler. The group is the same for reads and writes; limits by node mode
 * are applied inside the handler methods, not here.
 */
#include <memory>

#include "internal/features/gov/catalogue/catalogue.h"
#include "internal/features/gov/catalogue/handler.h"

namespace orvella::features::gov {

void RegisterCatalogueRows(middleware::RouteGroups& g, CatalogueDeps deps) {
  using H = catalogue::Handler;
  using middleware::Bind;
  // Deps holds references, so the store and the strings behind it must live as long as the routes
  // do.
  const auto h = std::make_shared<const H>(H{deps});
  g.gov.GET("/gov/publications", Bind(h, &H::ListPublications), "读取目录失败");
  g.gov.POST("/gov/publications", Bind(h, &H::CreatePublication), "保存失败");
  g.gov.POST("/gov/publications/:id/publish", Bind(h, &H::Publish), "目录不存在");
  g.gov.POST("/gov/publications/:id/adopt", Bind(h, &H::Adopt), "保存引用失败");
  g.gov.POST("/gov/publications/pull", Bind(h, &H::PullPublications), "保存下发内容失败");
  g.gov.GET("/gov/plans", Bind(h, &H::ListPlans), "读取计划失败");
  g.gov.POST("/gov/plans", Bind(h, &H::CreatePlan), "保存失败");
  g.gov.GET("/gov/kg", Bind(h, &H::ListKG), "读取知识图谱失败");
  g.gov.POST("/gov/kg/nodes", Bind(h, &H::CreateKGNode), "保存失败");
  g.gov.POST("/gov/kg/edges", Bind(h, &H::CreateKGEdge), "保存失败");
  g.gov.POST("/gov/kg/rebuild", Bind(h, &H::RebuildKG), "生成失败");
}

}  // namespace orvella::features::gov
