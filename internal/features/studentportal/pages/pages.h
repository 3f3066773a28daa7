// The student portal's own pages: the student's profile and dashboard, exam scores, assigned
// experiments, graded work and its report, the wrong-question book and the learning views. Every
// page is limited to the student identity of the token ("sid"); nothing in the request chooses
// whose data is shown.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/questionbanks/bankmedia/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::studentportal {

struct PagesDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& media;     // experiments' media URLs
  const upload::Uploads& upload;                     // download URLs of submission files
  const questionbankmedia::QuestionMedia& qb_media;  // question pictures' URLs
};

// GET /student/me, …/dashboard, …/experiments, …/experiments/:experimentId,
// …/scores/experiments/:experimentId, …/grades, …/grades/:submissionId, …/wrong-questions,
// …/wrong-questions/:id, …/learning and …/learning/pending; PUT …/submissions/:submissionId/
// report and …/wrong-questions/:id/mastered (students). School mode.
void RegisterPagesRows(middleware::RouteGroups& g, PagesDeps deps);

}  // namespace orvella::features::studentportal
