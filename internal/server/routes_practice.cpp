// Rows of the terminals' practice papers (public group: each endpoint checks the terminal
// itself), registered in both modes.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterPracticePaperRows(CommonGroups& g, const Routes& r) {
  const auto& h = r.handlers.devices;
  using H = devicehandler::Handler;
  web::Group& p = g.pub;
  p.GET("/device/practice-papers", Bind(h, &H::ListPracticePapers), "list failed");
  p.POST("/device/practice-papers", Bind(h, &H::CreatePracticePaper), "create failed");
  p.GET("/device/practice-papers/:id", Bind(h, &H::GetPracticePaper), "get failed");
}

}  // namespace orvella::server
