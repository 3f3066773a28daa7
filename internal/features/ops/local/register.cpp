/*
 * Binds the loopback endpoints of one shared handler to the public group, the node's mode choosing
 * between the removal of a child school and the upper-link rows.
 */
#include <memory>

#include "internal/features/ops/local/handler.h"
#include "internal/features/ops/local/local.h"

namespace orvella::features::ops {

void RegisterLocalRows(middleware::RouteGroups& g, LocalDeps deps) {
  using H = local::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.GET("/local/overview", Bind(h, &H::Overview), "overview failed");
  // Every mode other than "upper" falls through to the upper-link rows, so this is a two-way
  // choice and not a check of the mode.
  if (deps.mode == "upper") {
    g.pub.DELETE_("/local/schools/:id", Bind(h, &H::DeleteSchool), "delete school failed");
    return;
  }
  g.pub.GET("/local/upper-link", Bind(h, &H::GetUpperLink), "read upper link failed");
  g.pub.PUT("/local/upper-link", Bind(h, &H::PutUpperLink), "save failed");
  g.pub.POST("/local/upper-link/register", Bind(h, &H::RegisterUpperLink), "register failed");
  g.pub.POST("/local/upper-link/probe", Bind(h, &H::ProbeUpperLink), "probe failed");
}

}  // namespace orvella::features::ops
