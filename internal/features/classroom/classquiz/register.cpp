/*
 * Builds one class quiz handler and binds its methods to the lesson and device paths. Reading rows
 * sit on lesson_readers, changing rows on teachers, and the seat's rows on terminal. The closing
 * text of a row is its failure message, which a handler can replace through SetFailText as it
 * moves from step to step.
 */
#include <memory>

#include "internal/features/classroom/classquiz/classquiz.h"
#include "internal/features/classroom/classquiz/handler.h"

namespace orvella::features::classroom {

void RegisterClassQuizRows(middleware::RouteGroups& g, ClassQuizDeps deps) {
  using H = classquiz::Handler;
  using middleware::Bind;
  // The deps hold references, so the store, pusher and recorder must outlive the registered
  // routes.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  read.GET("/lessons/:id/class-quizzes", Bind(h, &H::ListClassQuizzes), "list failed");
  read.GET("/lessons/:id/class-quizzes/:quizId", Bind(h, &H::GetClassQuiz), "get failed");
  read.GET("/lessons/:id/class-quizzes/:quizId/stats", Bind(h, &H::ClassQuizStats), "stats failed");
  read.GET("/lessons/:id/class-quizzes/:quizId/stats/export.csv",
           Bind(h, &H::ExportClassQuizStatsCSV), "export failed");
  write.POST("/lessons/:id/class-quizzes", Bind(h, &H::CreateClassQuiz), "create failed");
  write.PUT("/lessons/:id/class-quizzes/:quizId", Bind(h, &H::UpdateClassQuiz), "update failed");
  write.POST("/lessons/:id/class-quizzes/:quizId/publish", Bind(h, &H::PublishClassQuiz),
             "publish failed");
  write.POST("/lessons/:id/class-quizzes/:quizId/close", Bind(h, &H::CloseClassQuiz),
             "close failed");

  // Terminal paths name no lesson; the handlers find it through the device's active session.
  g.terminal.GET("/device/class-quiz", Bind(h, &H::GetSeatQuiz), "load failed");
  g.terminal.PUT("/device/class-quiz/:quizId", Bind(h, &H::SaveClassQuizDraft), "save failed");
  g.terminal.POST("/device/class-quiz/:quizId/submit", Bind(h, &H::SubmitClassQuiz), "save failed");
}

}  // namespace orvella::features::classroom
