// Rows of a task's papers, the paper draw and the task copy: exam managers in a school; on an
// upper node administrators copy tasks.
#include <memory>

#include "internal/features/examplanning/papers/handler.h"
#include "internal/features/examplanning/papers/papers.h"

namespace orvella::features::examplanning {
namespace {

using H = papers::Handler;
using middleware::Bind;

}  // namespace

void RegisterPapersRows(middleware::RouteGroups& g, PapersDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_managers.POST("/exam-tasks/:id/clone", Bind(h, &H::CloneTask), "clone failed");
  g.exam_managers.GET("/exam-tasks/:id/papers", Bind(h, &H::ListPapers), "list failed");
  g.exam_managers.PUT("/exam-tasks/:id/papers", Bind(h, &H::ReplacePapers), "update failed");
  g.exam_managers.POST("/exam-tasks/:id/draw-papers", Bind(h, &H::DrawPapers), "draw failed");
}

void RegisterUpperPapersRows(middleware::RouteGroups& g, PapersDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/exam-tasks/:id/clone", Bind(h, &H::CloneTask), "clone failed");
}

}  // namespace orvella::features::examplanning
