// Rows of the knowledge points' experiment links and the coverage (school mode): every
// signed-in staff user reads (a student token does not), the administrators write.
#include <memory>

#include "internal/features/curriculum/experimentlinks/experimentlinks.h"
#include "internal/features/curriculum/experimentlinks/handler.h"

namespace orvella::features::curriculum {

void RegisterExperimentLinksRows(middleware::RouteGroups& g, ExperimentLinksDeps deps) {
  using H = experimentlinks::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  g.staff.GET("/curriculum/knowledge-points/:id/experiments", Bind(h, &H::ListKPExperiments),
              "list failed");
  g.staff.GET("/curriculum/coverage", Bind(h, &H::ListCoverage), "list failed");

  g.admin.PUT("/curriculum/knowledge-points/:id/experiments", Bind(h, &H::SetKPExperiments),
              "save failed");
  g.admin.POST("/curriculum/knowledge-points/experiments/bulk", Bind(h, &H::BulkSetKPExperiments),
               "save failed");
}

}  // namespace orvella::features::curriculum
