/*
 * Puts the exam-task publication endpoints on their routes: the photo download in the public
 * group, publishing and listing in the administrators' group.
 */
#include <memory>

#include "internal/features/upper/examtasks/examtasks.h"
#include "internal/features/upper/examtasks/handler.h"

namespace orvella::features::upper {

void RegisterExamTasksRows(middleware::RouteGroups& g, ExamTasksDeps deps) {
  using H = examtasks::Handler;
  using middleware::Bind;
  // The copied deps hold references, so the store, publications and object store must outlive this
  // handler.
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.GET("/sync/exam-candidate-photo", Bind(h, &H::DownloadExamCandidatePhoto),
            "read file failed");
  g.admin.GET("/upper/exam-tasks/publications", Bind(h, &H::ListExamTaskPublications),
              "list failed");
  g.admin.POST("/upper/exam-tasks/:id/publish", Bind(h, &H::PublishExamTask), "publish failed");
}

}  // namespace orvella::features::upper
