#include <memory>

#include "internal/features/experiments/catalogue/catalogue.h"
#include "internal/features/experiments/catalogue/handler.h"

namespace orvella::features::experiments {

void RegisterCatalogueRows(middleware::RouteGroups& g, CatalogueDeps deps) {
  using middleware::Bind;
  using H = catalogue::Handler;
  const auto h = std::make_shared<const H>(deps);
  // The terminal guard runs before each row of these groups, in the group's refusal form.
  web::Group& t = g.terminal;
  web::Group& strict = g.terminal_strict;
  // No credentials asked by the group.
  web::Group& open = g.terminal_open;

  // Experiment catalogue and experiment authoring at the terminal.
  strict.GET("/device/experiments", Bind(h, &H::ListExperiments), "list failed");
  t.POST("/device/experiments", Bind(h, &H::CreateExperiment), "create failed");
  strict.GET("/device/experiments/:id", Bind(h, &H::GetExperiment), "get failed");
  strict.GET("/device/semesters", Bind(h, &H::ListSemesters), "list failed");
  strict.GET("/device/equipment", Bind(h, &H::ListEquipment), "list failed");
  // The body is checked before the terminal.
  open.POST("/device/experiment-recordings/media/init", Bind(h, &H::InitExperimentRecordingMedia),
            "init upload failed");
  open.POST("/device/experiment-recordings/media/complete",
            Bind(h, &H::CompleteExperimentRecordingMedia), "complete upload failed");
}

}  // namespace orvella::features::experiments
