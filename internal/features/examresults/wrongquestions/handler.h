// The endpoints of the wrong-question reports (wrong_book.cpp).
#pragma once

#include "internal/features/examresults/wrongquestions/wrongquestions.h"
#include "platform/web/web.h"

namespace orvella::features::examresults::wrongquestions {

struct Handler : WrongQuestionsDeps {
  // GET /exam-tasks/:id/wrong-questions?class_name
  void WrongQuestionBook(web::Context& c) const;
  // GET /exam-tasks/:id/wrong-questions/detail?question_bank_id&item_id&question_id&class_name:
  // an unknown task 404 first, then a bad question key 400.
  void WrongQuestionDetail(web::Context& c) const;
  // GET /exam-tasks/:id/wrong-questions/export.csv?class_name (an unknown task: the route's 500)
  void ExportWrongQuestionBookCSV(web::Context& c) const;
};

}  // namespace orvella::features::examresults::wrongquestions
