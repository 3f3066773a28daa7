// The terminal API under /api/v1/device: one Handler record, built once by the composition root
// and shared by every terminal endpoint of every part of the server. Terminal endpoints sit on
// the route table's terminal groups (no staff token chain), whose guard is the terminal
// middleware (internal/middleware/terminal.h) in the endpoint's refusal form; an endpoint reads
// the accepted terminal with middleware::Terminal(c). The registration lists, registration, the
// bandwidth-test payload and the run whitelist ask for no credentials.
//
// Each group of endpoints lives in a source file of its own; its methods are declared below under
// its heading.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/candidatemedia/candidatemedia.h"
#include "internal/examtimer/examtimer.h"
#include "internal/exampaper/papers.h"
#include "internal/exampaper/seat_paper_cache.h"
#include "internal/experimentmedia/service.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/media/streams.h"
#include "internal/middleware/teacher_check.h"
#include "internal/middleware/terminal.h"
#include "internal/nodesync/reports.h"
#include "internal/push/pusher.h"
#include "internal/questionbankmedia/service.h"
#include "internal/ratelimit/ratelimit.h"
#include "internal/upload/service.h"
#include "platform/web/web.h"
#include "pkg/faceverify/faceverify.h"

namespace orvella::repository {
struct Store;
struct ClientDevice;
struct DeviceSessionBind;
struct Session;
struct SessionWithDevice;
struct SessionDevice;
}  // namespace orvella::repository
namespace orvella::online {
class Tracker;
}
namespace orvella::config {
struct Config;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::devicehandler {

using media::SeatPreview;

// The handler's store and services are references, set once by the composition root with
// designated initialisers (a missing one does not compile). A service whose subsystem is not
// built yet is its Unavailable implementation, which skips the step.
struct Handler {
  repository::Store& store;
  online::Tracker& online;                              // terminal presence
  nodesync::Reports& sync;                              // reports to the upper node
  const experimentmedia::ExperimentMedia& exp_media;    // experiment media
  const lessonplanmedia::PlanMedia& plan_media;         // lesson-plan media
  media::Streams& media;                                // the stream service
  const upload::Uploads& upload;                        // terminal uploads
  const config::Config& cfg;                            // the configuration
  push::Pusher& push;                                   // pushes to terminals
  const s3::Client& minio;                              // the object store
  const questionbankmedia::QuestionMedia& qb_media;     // question-bank media
  candidatemedia::Photos& candidate_media;              // exam-candidate photos
  examtimer::Timer& exam_timer;                         // personal seat timers
  exampaper::PaperResolver& exam_papers;                // exam seats' papers
  exampaper::PoolDraw& pool_draw;                       // pool-random papers
  middleware::TeacherCheck& teacher_check;              // teacher credentials at terminals
  const faceverify::Verifier& face;                     // the face verification service
  ratelimit::WindowLimiter& seat_login_limit;           // failed seat logins per terminal
  std::string local_node_id;                            // this node's identifier; "" when unknown

  // ---- Registration lists (register_lists.cpp), no credentials
  // GET /api/v1/device/labs
  void ListLabsForRegister(web::Context& c) const;
  // GET /api/v1/device/labs/:id/seats
  void ListSeatsForRegister(web::Context& c) const;

  // ---- Registration, connect and verify (register.cpp), no credentials
  // POST /api/v1/device/register: at the seat that carries the serial.
  void Register(web::Context& c) const;
  // POST /api/v1/device/register-by-seat: at a room's seat by number, with an optional takeover.
  void RegisterBySeat(web::Context& c) const;
  // POST /api/v1/device/connect: without a seat.
  void Connect(web::Context& c) const;
  // POST /api/v1/device/verify: whether the terminal's credentials pass, as data.
  void Verify(web::Context& c) const;

  // ---- Heartbeat, telemetry and bandwidth test (heartbeat.cpp)
  // POST /api/v1/device/heartbeat
  void Heartbeat(web::Context& c) const;
  // GET /api/v1/device/bandwidth-test/payload, no credentials
  void BandwidthTestPayload(web::Context& c) const;
  // POST /api/v1/device/bandwidth-test/report
  void ReportBandwidth(web::Context& c) const;
  // POST /api/v1/devices/bandwidth-test (staff)
  void TriggerBandwidthTest(web::Context& c) const;
  // GET /api/v1/labs/:id/device-inventory (staff)
  void ListLabInventory(web::Context& c) const;

  // ---- Terminal administration (staff, admin.cpp)
  // GET /api/v1/devices
  void ListDevices(web::Context& c) const;
  // POST /api/v1/devices/:id/disable
  void DisableDevice(web::Context& c) const;
  // POST /api/v1/devices/:id/enable
  void EnableDevice(web::Context& c) const;
  // POST /api/v1/devices/batch-command
  void BatchCommand(web::Context& c) const;

  // ---- Current session (session.cpp)
  // GET /api/v1/device/session
  void CurrentSession(web::Context& c) const;
  // The active-session payload of a terminal's session. Never fails: a part that cannot be read
  // is left out. Building it can start the seat's personal exam timer (and its first paper).
  // `req` gives the public base that media addresses are rewritten to (terminals fetch media
  // through the server's proxy); without it they are left as resolved.
  // With `items`, the seat's kept paper items may be left as a stand-in to splice into the
  // written reply (exampaper::SpliceItems).
  web::ojson BuildActiveSessionMap(
      std::string_view device_id, const repository::DeviceSessionBind& bind,
      const web::Request* req = nullptr,
      std::shared_ptr<const exampaper::SeatPaperBlock>* items = nullptr) const;
  // The always-on camera block of a seat ("seat_previews", "stream_publish"), written into `out`
  // when terminal streams are enabled and always on.
  void AttachDeviceMedia(web::ojson& out, int64_t lab_id, int64_t seat_id) const;

  // ---- Exam candidates at the seat (exam_login.cpp, exam_face.cpp): preview, login and logout
  // by student number and name, and face verification. Wrong credentials and failed face
  // attempts fill the terminal's window of seat_login_limit (429 "rate_limited").
  // POST /api/v1/device/exam-candidate/preview
  void PreviewExamCandidate(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/verify
  void VerifyExamCandidate(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/logout
  void LogoutExamCandidate(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/verify-face (identity mode "face")
  void VerifyExamCandidateFace(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/verify-face/manual (identity mode "face_assist")
  void VerifyExamCandidateFaceManual(web::Context& c) const;
};

// ---- Reply forms

// The records' own reply forms (terminals, sessions, answer sheets, class quizzes, group
// discussion, hand raises, review broadcasts) sit beside the records: the store folders'
// *_json.h and pkg/classquiz.

// The school key of the registration, verify and heartbeat replies: "school_name" = the site
// name, trimmed, left out when that is empty (register.cpp).
void AttachSchoolMeta(web::ojson& reply, std::string_view site_name);

}  // namespace orvella::devicehandler
