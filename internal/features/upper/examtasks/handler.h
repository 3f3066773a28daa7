// The exam-task publication endpoints (handler.cpp).
#pragma once

#include "internal/features/upper/examtasks/examtasks.h"
#include "platform/web/web.h"

namespace orvella::features::upper::examtasks {

// The largest candidate photo served.
inline constexpr int64_t kMaxCandidatePhotoBytes = 10485760;

struct Handler : ExamTasksDeps {
  // POST /api/v1/upper/exam-tasks/:id/publish
  void PublishExamTask(web::Context& c) const;
  // GET /api/v1/upper/exam-tasks/publications
  void ListExamTaskPublications(web::Context& c) const;
  // GET /api/v1/sync/exam-candidate-photo (node-facing)
  void DownloadExamCandidatePhoto(web::Context& c) const;
};

}  // namespace orvella::features::upper::examtasks
