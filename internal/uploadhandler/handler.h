// The terminal routes with which a student terminal hands in its work during a lesson or an exam:
// start an upload, report an upload as complete, and finish the submission. The routes sit on the
// route table's upload terminal group: the terminal guard's upload form (the stored token only)
// runs first and the endpoints read the accepted terminal with middleware::Terminal(c).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/grading/grading.h"
#include "internal/learning/learning.h"
#include "internal/nodesync/reports.h"
#include "internal/recorder/recorder.h"
#include "internal/upload/service.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::uploadhandler {

// The handler's store and services are references, set once by the composition root. Grading
// queues and node-sync reports whose subsystems are not built yet are their Unavailable
// implementations, which skip the step.
struct Handler {
  const upload::Uploads& upload;        // upload slots and completions
  repository::Store& store;
  recorder::Recordings& recorder;       // the seat's running recordings
  nodesync::Reports& sync;              // exam progress upward
  grading::AIGradingQueue& ai_grading;  // AI scoring of finished submissions
  grading::AnswerCardQueue& omr;        // answer-card recognition
  learning::Recorder& learning;         // learning evidence of the finished work

  // POST /api/v1/device/upload/init
  void InitUpload(web::Context& c) const;
  // POST /api/v1/device/upload/complete
  void CompleteUpload(web::Context& c) const;
  // POST /api/v1/device/submissions/finish
  void FinishSubmission(web::Context& c) const;
};

// "缺少录像：" and the roles' labels joined by "、".
std::string MissingVideosDetail(const std::vector<std::string>& roles);

}  // namespace orvella::uploadhandler
