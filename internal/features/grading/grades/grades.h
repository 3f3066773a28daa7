// The grade records of a school's exam tasks: the list, a grade's detail (the blind rule for
// graders), the CSV, the grading figures and the caller's own grading posts. A privileged caller's
// token role is "admin" or "exam_staff"; anyone else sees only the tasks and room groups where
// they hold a grading post, and no scores of a submission still in grading.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::media {
class Streams;
}
namespace orvella::upload {
class Uploads;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::features::grading {

struct GradesDeps {
  repository::Store& store;
  media::Streams& streams;                           // a grade's live seat previews
  upload::Uploads& upload;                           // download links of files and media answers
  questionbankmedia::QuestionMedia& question_media;  // the pictures of paper items
};

// Graders read grades, the grade export, the grading figures and their own grading posts.
void RegisterGradesRows(middleware::RouteGroups& g, GradesDeps deps);

}  // namespace orvella::features::grading
