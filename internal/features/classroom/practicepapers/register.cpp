/*
 * Serves the three practice paper rows from one constant handler. The two reads and the creation
 * sit on different terminal groups, so moving a row to the other group changes how it refuses a
 * terminal.
 */
#include <memory>

#include "internal/features/classroom/practicepapers/handler.h"
#include "internal/features/classroom/practicepapers/practicepapers.h"

namespace orvella::features::classroom {

void RegisterPracticePapersRows(middleware::RouteGroups& g, PracticePapersDeps deps) {
  using H = practicepapers::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.terminal_strict.GET("/device/practice-papers", Bind(h, &H::ListPracticePapers), "list failed");
  g.terminal.POST("/device/practice-papers", Bind(h, &H::CreatePracticePaper), "create failed");
  g.terminal_strict.GET("/device/practice-papers/:id", Bind(h, &H::GetPracticePaper), "get failed");
}

}  // namespace orvella::features::classroom
