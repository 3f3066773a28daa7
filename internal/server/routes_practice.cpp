// Rows of the terminals' practice papers on the terminal groups (the catalogue reads in the
// strict form, the authoring in the usual one), registered in both modes.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterPracticePaperRows(middleware::RouteGroups& g,
                               const Module<devicehandler::Handler>& h) {
  using H = devicehandler::Handler;
  g.terminal_strict.GET("/device/practice-papers", Bind(h, &H::ListPracticePapers), "list failed");
  g.terminal.POST("/device/practice-papers", Bind(h, &H::CreatePracticePaper), "create failed");
  g.terminal_strict.GET("/device/practice-papers/:id", Bind(h, &H::GetPracticePaper), "get failed");
}

}  // namespace orvella::server
