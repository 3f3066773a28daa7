/*
 * Maps the catalogue endpoints onto three terminal groups that differ in what is checked before
 * the handler runs, so a row's group matters as much as its path. The handlers share one const
 * object.
 */
#include <memory>

#include "internal/features/terminalcatalogue/handler.h"
#include "internal/features/terminalcatalogue/terminalcatalogue.h"

namespace orvella::features {

void RegisterTerminalCatalogueRows(middleware::RouteGroups& g, TerminalCatalogueDeps deps) {
  using terminalcatalogue::Handler;
  const auto h = std::make_shared<const Handler>(deps);
  // The returned closure holds its own copy of the shared pointer, so the handler outlives this
  // function. The declared return type turns the closure into a web::Handler.
  auto bind = [h](void (Handler::*method)(web::Context&) const) -> web::Handler {
    return [h, method](web::Context& c) { (h.get()->*method)(c); };
  };
  // Experiment catalogue and experiment authoring at the terminal.
  g.terminal_strict.GET("/device/experiments", bind(&Handler::ListExperiments), "list failed");
  // Creation sits in the terminal group, while the reads around it use terminal_strict.
  g.terminal.POST("/device/experiments", bind(&Handler::CreateExperiment), "create failed");
  g.terminal_strict.GET("/device/experiments/:id", bind(&Handler::GetExperiment), "get failed");
  g.terminal_strict.GET("/device/semesters", bind(&Handler::ListSemesters), "list failed");
  g.terminal_strict.GET("/device/equipment", bind(&Handler::ListEquipment), "list failed");
  // The storage switch and the body are checked before the terminal.
  g.terminal_open.POST("/device/experiment-recordings/media/init",
                       bind(&Handler::InitExperimentRecordingMedia), "init upload failed");
  g.terminal_open.POST("/device/experiment-recordings/media/complete",
                       bind(&Handler::CompleteExperimentRecordingMedia), "complete upload failed");
}

}  // namespace orvella::features
