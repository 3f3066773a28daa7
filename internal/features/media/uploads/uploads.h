// Terminal uploads: a student terminal hands in its work during a lesson or an exam (start an
// upload, report it complete, finish the submission), behind the upload routes' terminal check.
//
// The media area's namespace is mediaarea: a namespace features::media would hide ::orvella::media
// (the stream service) from every feature namespace beside it.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::upload {
class Uploads;
}
namespace orvella::recorder {
class Recordings;
}
namespace orvella::nodesync {
class Reports;
}
namespace orvella::grading {
class AIGradingQueue;
class AnswerCardQueue;
}  // namespace orvella::grading
namespace orvella::learning {
class Recorder;
}

namespace orvella::features::mediaarea {

// Grading queues and node-sync reports whose subsystems are not built yet are their Unavailable
// implementations, which skip the step. (The service types are named from ::orvella: a feature
// area may share a name with a service namespace.)
struct UploadsDeps {
  const orvella::upload::Uploads& upload;  // upload slots and completions
  repository::Store& store;
  orvella::recorder::Recordings& recorder;       // the seat's running recordings
  orvella::nodesync::Reports& sync;              // exam progress upward
  orvella::grading::AIGradingQueue& ai_grading;  // AI scoring of finished submissions
  orvella::grading::AnswerCardQueue& omr;        // answer-card recognition
  orvella::learning::Recorder& learning;         // learning evidence of the finished work
};

// POST /device/upload/init, /device/upload/complete, /device/submissions/finish (the upload
// terminal group). School mode and upper mode alike.
void RegisterUploadsRows(middleware::RouteGroups& g, UploadsDeps deps);

}  // namespace orvella::features::mediaarea
