// Exam candidates at the seat terminals: preview, login and logout by student number and name,
// and face verification (automatic, or confirmed at the terminal). School mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::candidatemedia {
class Photos;
}
namespace orvella::examtimer {
class Timer;
}
namespace orvella::ratelimit {
class WindowLimiter;
}
namespace orvella::config {
struct Config;
}
namespace orvella::s3 {
class Client;
}
namespace orvella::upload {
class Uploads;
}
namespace orvella::faceverify {
class Verifier;
}

namespace orvella::features::terminals {

struct ExamLoginDeps {
  repository::Store& store;
  candidatemedia::Photos& candidate_media;     // exam-candidate photos
  examtimer::Timer& exam_timer;                // personal seat timers
  ratelimit::WindowLimiter& seat_login_limit;  // failed seat logins per terminal
  const config::Config& cfg;                   // the face verification settings
  const s3::Client& minio;                     // kept probe images
  const upload::Uploads& upload;               // the probe image's preview link
  const faceverify::Verifier& face;            // the face verification service
};

// POST /device/exam-candidate/{preview,verify,logout,verify-face,verify-face/manual} (the usual
// terminal guard).
void RegisterExamLoginRows(middleware::RouteGroups& g, ExamLoginDeps deps);

}  // namespace orvella::features::terminals
