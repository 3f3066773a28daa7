// The carry-over of learning between semesters, beside the semester rows (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLearningCarryOverRows(middleware::RouteGroups& g,
                                   const Module<statshandler::Handler>& st) {
  using S = statshandler::Handler;
  g.admin.POST("/semesters/:id/learning-carry-over", Bind(st, &S::CarryOverSemesterLearning),
               "carry over failed");
}

}  // namespace orvella::server
