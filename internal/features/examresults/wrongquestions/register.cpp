// Rows of an exam task's wrong-question reports for exam staff (school mode).
#include <memory>

#include "internal/features/examresults/wrongquestions/handler.h"
#include "internal/features/examresults/wrongquestions/wrongquestions.h"

namespace orvella::features::examresults {

void RegisterWrongQuestionsRows(middleware::RouteGroups& g, WrongQuestionsDeps deps) {
  using H = wrongquestions::Handler;
  using middleware::Bind;
  // The dependencies are references, so the handler copies neither the store nor the question
  // media: both must outlive the registered routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/wrong-questions", Bind(h, &H::WrongQuestionBook),
                   "wrong question book failed");
  g.exam_staff.GET("/exam-tasks/:id/wrong-questions/detail", Bind(h, &H::WrongQuestionDetail),
                   "wrong question detail failed");
  // The handler turns a missing task into a 500 with this same text, so the two must be changed
  // together.
  g.exam_staff.GET("/exam-tasks/:id/wrong-questions/export.csv",
                   Bind(h, &H::ExportWrongQuestionBookCSV), "export failed");
}

}  // namespace orvella::features::examresults
