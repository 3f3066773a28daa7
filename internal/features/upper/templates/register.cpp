/*
 * Puts the template endpoints on their routes: the media download in the public group, publishing
 * and listing in the administrators' group.
 */
#include <memory>

#include "internal/features/upper/templates/handler.h"
#include "internal/features/upper/templates/templates.h"

namespace orvella::features::upper {

void RegisterTemplatesRows(middleware::RouteGroups& g, TemplatesDeps deps) {
  using H = templates::Handler;
  using middleware::Bind;
  // The store and object store behind the copied references must outlive this handler.
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.GET("/sync/template-media", Bind(h, &H::DownloadTemplateMedia), "read file failed");
  g.admin.GET("/upper/templates/publications", Bind(h, &H::ListPublications), "list failed");
  g.admin.POST("/upper/templates/publish", Bind(h, &H::PublishTemplate), "publish failed");
}

}  // namespace orvella::features::upper
