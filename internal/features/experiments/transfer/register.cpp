/*
 * Binds export and import to school-mode rows: experiment readers may export, teachers may import.
 * Both formats share one handler.
 */
#include <memory>

#include "internal/features/experiments/transfer/handler.h"
#include "internal/features/experiments/transfer/transfer.h"

namespace orvella::features::experiments {

void RegisterTransferRows(middleware::RouteGroups& g, TransferDeps deps) {
  using X = transfer::Handler;
  using middleware::Bind;
  // X{deps} sets the base part alone, so bundle_limits keeps the defaults of its own type. Custom
  // limits for ZIP imports would have to be passed here.
  const auto x = std::make_shared<const X>(X{deps});
  // Export and import: the JSON document and the ZIP bundle.
  g.experiment_readers.GET("/experiments/:id/export.json", Bind(x, &X::ExportJSON), "get failed");
  g.teachers.POST("/experiments/import", Bind(x, &X::ImportJSON), "import failed");
  g.experiment_readers.GET("/experiments/:id/export.zip", Bind(x, &X::ExportZIP),
                           "export zip failed");
  g.teachers.POST("/experiments/import.zip", Bind(x, &X::ImportZIP), "import failed");
}

}  // namespace orvella::features::experiments
