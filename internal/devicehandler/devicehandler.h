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
#include <optional>
#include <string>
#include <string_view>

#include "internal/candidatemedia/candidatemedia.h"
#include "internal/examtimer/examtimer.h"
#include "internal/exampaper/papers.h"
#include "internal/experimentmedia/service.h"
#include "internal/learning/learning.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/media/streams.h"
#include "internal/middleware/teacher_check.h"
#include "internal/middleware/terminal.h"
#include "internal/nodesync/reports.h"
#include "internal/push/pusher.h"
#include "internal/questionbankmedia/service.h"
#include "internal/upload/service.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct ClientDevice;
struct DeviceSessionBind;
struct Session;
struct SessionWithDevice;
struct SessionDevice;
struct SessionExamAnswer;
}  // namespace orvella::repository
namespace orvella::online {
class Tracker;
}
namespace orvella::classquiz {
struct Option;
struct Question;
struct Quiz;
struct Response;
}  // namespace orvella::classquiz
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
  learning::Recorder& learning;                         // learning evidence
  exampaper::PaperResolver& exam_papers;                // exam seats' papers
  exampaper::PoolDraw& pool_draw;                       // pool-random papers
  middleware::TeacherCheck& teacher_check;              // teacher credentials at terminals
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
  web::ojson BuildActiveSessionMap(std::string_view device_id,
                                   const repository::DeviceSessionBind& bind,
                                   const web::Request* req = nullptr) const;
  // The always-on camera block of a seat ("seat_previews", "stream_publish"), written into `out`
  // when terminal streams are enabled and always on.
  void AttachDeviceMedia(web::ojson& out, int64_t lab_id, int64_t seat_id) const;
  // The session-bound terminal guard of endpoints that need a running session and a seat: the
  // terminal the middleware accepted (usual refusal form), then 404 "no active session", 500
  // "lookup session failed" and 400 "device not bound to seat". Returns the terminal's running
  // session and its row.
  repository::SessionWithDevice ResolveActiveSessionDevice(const web::Context& c) const;
  // The terminal's running session and its row, none without one; a failed lookup answers 500
  // "lookup session failed".
  std::optional<repository::SessionWithDevice> FindActiveSession(web::Context& c,
                                                                 const std::string& device_id) const;

  // ---- Whiteboard (whiteboard.cpp) and desktop watch (desktop_snapshot.cpp), usual refusal form
  // GET /api/v1/device/whiteboard: {"item": the active board meant for the seat, or null}
  void LatestWhiteboard(web::Context& c) const;
  // POST /api/v1/device/desktop-snapshot/complete {"upload_id", "request_id"}
  void CompleteDesktopSnapshot(web::Context& c) const;

  // ---- Peer review (peer_review.cpp), usual refusal form
  // GET /api/v1/device/peer-review
  void GetPeerReview(web::Context& c) const;
  // POST /api/v1/device/peer-review/assignments/:id/submit
  void SubmitPeerReview(web::Context& c) const;

  // ---- Review broadcasts (review_broadcast.cpp), usual refusal form
  // GET /api/v1/device/review-broadcast
  void LatestReviewBroadcast(web::Context& c) const;

  // ---- Teacher pointer (teacher_pointer.cpp), usual refusal form
  // GET /api/v1/device/teacher-pointer: {"item": pointer} while it is active, else {"item": null}
  void LatestTeacherPointer(web::Context& c) const;

  // ---- Step events on the terminal's submission, usual refusal form
  // POST /api/v1/device/step-flow-quizzes (step_flow_quiz.cpp)
  void RecordStepFlowQuiz(web::Context& c) const;
  // POST /api/v1/device/step-hints (step_hints.cpp)
  void RecordStepHint(web::Context& c) const;
  // POST /api/v1/device/demo-autoplay (demo_autoplay.cpp)
  void RecordDemoAutoplay(web::Context& c) const;

  // ---- File dispatch (file_dispatch.cpp), usual refusal form
  // GET /api/v1/device/file-dispatch/pending: the terminal's open deliveries with fresh links.
  void ListPendingFileDispatch(web::Context& c) const;
  // GET /api/v1/device/file-dispatch/deliveries/:id/url
  void RefreshFileDispatchDeliveryURL(web::Context& c) const;
  // POST /api/v1/device/file-dispatch/deliveries/:id/ack {"status", "bytes_received",
  // "error_message"}
  void AckFileDispatchDelivery(web::Context& c) const;
  // GET /api/v1/device/file-dispatch/run-whitelist, no credentials
  void FileDispatchRunWhitelist(web::Context& c) const;
  // ---- Group discussion and group voice (group_discussion.cpp, group_voice.cpp), usual form
  // GET|POST /api/v1/device/group-discussion
  void GetGroupDiscussion(web::Context& c) const;
  void PostGroupDiscussion(web::Context& c) const;
  // GET /api/v1/device/group-voice
  void LatestGroupVoice(web::Context& c) const;
  // ---- Live share (live_share.cpp), usual refusal form
  // GET /api/v1/device/live-share: {"item": the share that applies to the terminal's seat, or
  // null}
  void LatestLiveShare(web::Context& c) const;
  // ---- Hand raise (hand_raise.cpp), usual refusal form
  // POST /api/v1/device/hand-raise {"action": "raise" | "cancel"}
  void HandRaise(web::Context& c) const;
  // GET /api/v1/device/hand-raise/status
  void HandRaiseStatus(web::Context& c) const;
  // ---- Class quizzes (class_quiz.cpp), the session-bound guard
  // GET /api/v1/device/class-quiz: {"quiz", "response"} of the active quiz aimed at the seat; a
  // test's standard answers only once the seat has submitted.
  void GetClassQuiz(web::Context& c) const;
  // PUT /api/v1/device/class-quiz/:quizId {"answers"}: the seat's draft.
  void SaveClassQuizDraft(web::Context& c) const;
  // POST /api/v1/device/class-quiz/:quizId/submit {"answers"}: the seat's one submission; a
  // repeat returns the stored one.
  void SubmitClassQuiz(web::Context& c) const;

  // ---- Practice papers and the seat's paper (practice_papers.cpp)
  // GET /api/v1/device/practice-papers: enabled papers as cards, 12 a page by default, at most 48.
  void ListPracticePapers(web::Context& c) const;
  // POST /api/v1/device/practice-papers: a draft paper authored for a teacher.
  void CreatePracticePaper(web::Context& c) const;
  // GET /api/v1/device/practice-papers/:id: one enabled paper with its question-bank block.
  void GetPracticePaper(web::Context& c) const;
  // The paper a seat answers: an exam seat's paper (through exam_papers), a lesson's paper once
  // classroom practice started, else the session's paper; none without a session.
  std::optional<int64_t> ResolveSessionQuestionBankID(const repository::Session* session,
                                                      const repository::SessionDevice* row) const;
  // Adds "question_bank", "classroom_practice_started_at", "eyepiece_enabled",
  // "question_bank_equipment" and "question_items" (the seat's delivery, stored on first use,
  // without explanations and with media URLs); nothing without a bank or when it cannot be read.
  void AttachQuestionBankByID(web::ojson& out, std::optional<int64_t> bank_id,
                              const repository::Session* session,
                              const repository::SessionDevice* row) const;
  // AttachQuestionBankByID with the seat's paper.
  void AttachQuestionBank(web::ojson& out, const repository::Session& session,
                          const repository::SessionDevice& row) const;

  // ---- The seat's answer sheet (exam_answers.cpp), the session-bound guard
  // GET /api/v1/device/exam-answers: {"item": the sheet or null, "status"}.
  void GetExamAnswers(web::Context& c) const;
  // PUT /api/v1/device/exam-answers {"answers", "student_no", "student_name", "id_last4"}
  void SaveExamAnswersDraft(web::Context& c) const;
  // POST /api/v1/device/exam-answers/submit: the hand-in, counted into the difficulty statistics.
  void SubmitExamAnswers(web::Context& c) const;
};

// ---- Reply forms

// The records' own reply forms (terminals, sessions, answer sheets, class quizzes, group
// discussion, hand raises, review broadcasts) sit beside the records: the store folders'
// *_json.h and pkg/classquiz.

// The school key of the registration, verify and heartbeat replies: "school_name" = the site
// name, trimmed, left out when that is empty (register.cpp).
void AttachSchoolMeta(web::ojson& reply, std::string_view site_name);

}  // namespace orvella::devicehandler
