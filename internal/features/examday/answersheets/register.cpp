/*
 * Binds eight answer-sheet routes to one shared handler built from the given deps: four in the
 * teachers' group and four in the terminal's. A teacher's route names its session in the path, and
 * its seat as well where it concerns one sheet, while a terminal's path names neither, since its
 * handlers take both from the resolved session device.
 */
#include <memory>

#include "internal/features/examday/answersheets/answersheets.h"
#include "internal/features/examday/answersheets/handler.h"
#include "platform/log/log.h"

namespace orvella::features::examday {

void RegisterAnswerSheetsRows(middleware::RouteGroups& g, AnswerSheetsDeps deps) {
  using H = answersheets::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});

  // The teacher's.
  web::Group& write = g.teachers;
  write.GET("/lessons/:id/exam-answers", Bind(h, &H::ListExamAnswers), "list failed");
  // The handler reads this parameter by its name, "seatId", so the two must be renamed together.
  write.GET("/lessons/:id/exam-answers/:seatId", Bind(h, &H::GetExamAnswerBySeat), "get failed");
  write.PUT("/lessons/:id/exam-answers/:seatId/grade", Bind(h, &H::PutExamAnswerGrade),
            "grade failed");
  write.POST("/lessons/:id/publish-exam-explanations", Bind(h, &H::PublishExamExplanations),
             "publish failed");

  // The seat's answer sheet at the terminal.
  web::Group& t = g.terminal;
  t.GET("/device/exam-answers", Bind(h, &H::GetExamAnswers), "get failed");
  t.PUT("/device/exam-answers", Bind(h, &H::SaveExamAnswersDraft), "save failed");
  t.POST("/device/exam-answers/submit", Bind(h, &H::SubmitExamAnswers), "submit failed");
  t.GET("/device/exam-answers/review", Bind(h, &H::GetExamAnswerReview), "get failed");
}

}  // namespace orvella::features::examday
