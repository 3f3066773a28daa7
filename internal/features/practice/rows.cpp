/*
 * Binds the practice handler's methods to their routes: the lesson routes go on the teachers
 * group, the paper routes on the two terminal groups. Each function builds its own shared handler,
 * so either can be called without the other.
 */
#include <memory>

#include "internal/features/practice/handler.h"
#include "internal/features/practice/practice.h"

namespace orvella::features {

void RegisterPracticeRows(middleware::RouteGroups& g, PracticeDeps deps) {
  using H = practice::Handler;
  using middleware::Bind;
  // The handler is built from deps, whose members are references: the store, the pusher and the
  // other services have to outlive the registered rows.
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

void RegisterPracticePaperRows(middleware::RouteGroups& g, PracticeDeps deps) {
  using H = practice::Handler;
  using middleware::Bind;
  // Reads and authoring share this one const handler, though their rows sit on different groups.
  const auto h = std::make_shared<const H>(H{deps});
  g.terminal_strict.GET("/device/practice-papers", Bind(h, &H::ListPracticePapers), "list failed");
  g.terminal.POST("/device/practice-papers", Bind(h, &H::CreatePracticePaper), "create failed");
  g.terminal_strict.GET("/device/practice-papers/:id", Bind(h, &H::GetPracticePaper), "get failed");
}

}  // namespace orvella::features
