/*
 * Connects the class quiz endpoints to three route groups: reads go to lesson_readers, changes to
 * teachers, and a seat's own calls to terminal. One handler is built from the dependencies and
 * shared by the rows of all three groups. The text at the end of a row is the failure message
 * registered with that route.
 */
#include <memory>

#include "internal/features/classquiz/classquiz.h"
#include "internal/features/classquiz/handler.h"

namespace orvella::features {

void RegisterClassQuizRows(middleware::RouteGroups& g, ClassQuizDeps deps) {
  using H = classquiz::ClassQuiz;
  using middleware::Bind;
  // The handler is const and shared between requests, so an endpoint must be a const method and
  // keep its per-request data in locals.
  const auto h = std::make_shared<const H>(
      H{.store = deps.store, .push = deps.push, .learning = deps.learning});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  read.GET("/lessons/:id/class-quizzes", Bind(h, &H::ListClassQuizzes), "list failed");
  read.GET("/lessons/:id/class-quizzes/:quizId", Bind(h, &H::GetClassQuiz), "get failed");
  read.GET("/lessons/:id/class-quizzes/:quizId/stats", Bind(h, &H::ClassQuizStats),
           "stats failed");
  read.GET("/lessons/:id/class-quizzes/:quizId/stats/export.csv",
           Bind(h, &H::ExportClassQuizStatsCSV), "export failed");
  write.POST("/lessons/:id/class-quizzes", Bind(h, &H::CreateClassQuiz), "create failed");
  write.PUT("/lessons/:id/class-quizzes/:quizId", Bind(h, &H::UpdateClassQuiz), "update failed");
  write.POST("/lessons/:id/class-quizzes/:quizId/publish", Bind(h, &H::PublishClassQuiz),
             "publish failed");
  write.POST("/lessons/:id/class-quizzes/:quizId/close", Bind(h, &H::CloseClassQuiz),
             "close failed");

  g.terminal.GET("/device/class-quiz", Bind(h, &H::GetSeatQuiz), "load failed");
  g.terminal.PUT("/device/class-quiz/:quizId", Bind(h, &H::SaveClassQuizDraft), "save failed");
  g.terminal.POST("/device/class-quiz/:quizId/submit", Bind(h, &H::SubmitClassQuiz),
                  "save failed");
}

}  // namespace orvella::features
