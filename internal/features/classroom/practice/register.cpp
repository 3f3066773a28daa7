/*
 * Hangs the four practice endpoints on the teachers' route group, all served by one constant
 * handler built from the deps. The handler holds the store and the pusher by reference, so both
 * must outlive the routes that share it.
 */
#include <memory>

#include "internal/features/classroom/practice/handler.h"
#include "internal/features/classroom/practice/practice.h"

namespace orvella::features::classroom {

void RegisterPracticeRows(middleware::RouteGroups& g, PracticeDeps deps) {
  using H = practice::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& write = g.teachers;
  write.POST("/lessons/:id/end-practice", Bind(h, &H::EndPractice), "end practice failed");
  write.POST("/lessons/:id/classroom-practice/select", Bind(h, &H::SelectClassroomPractice),
             "select failed");
  write.POST("/lessons/:id/classroom-practice/start", Bind(h, &H::StartClassroomPractice),
             "start failed");
  write.POST("/lessons/:id/classroom-practice/clear", Bind(h, &H::ClearClassroomPractice),
             "clear failed");
}

}  // namespace orvella::features::classroom
