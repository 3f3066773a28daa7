// The wrong-question reports of a school's exam task: the task's sheets marked afresh, by
// question, one question's detail and the CSV.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::features::examresults {

struct WrongQuestionsDeps {
  repository::Store& store;
  questionbankmedia::QuestionMedia& question_media;  // the pictures of a question's detail
};

// Exam staff.
void RegisterWrongQuestionsRows(middleware::RouteGroups& g, WrongQuestionsDeps deps);

}  // namespace orvella::features::examresults
