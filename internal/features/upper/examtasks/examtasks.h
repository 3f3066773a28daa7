// The upper node's side of the exam-task downlink: administrators publish an exam task to
// chosen or matching children and list the publications; a child downloads the candidate
// photos of a publication while it is pending for it. Upper mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class ExamTaskPublications;
}
namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features::upper {

struct ExamTasksDeps {
  repository::Store& store;
  nodesync::ExamTaskPublications& publications;
  // The object store of the candidate photos.
  const s3::Client& minio;
};

// Administrators: POST /upper/exam-tasks/:id/publish, GET /upper/exam-tasks/publications.
// Children (the public group, the sync token checked by the row): GET /sync/exam-candidate-photo.
void RegisterExamTasksRows(middleware::RouteGroups& g, ExamTasksDeps deps);

}  // namespace orvella::features::upper
