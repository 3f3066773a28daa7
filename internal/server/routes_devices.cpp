// Rows of the terminal API under /api/v1/device, on the terminal groups whose guard is the
// terminal middleware in the endpoint's refusal form, and of the staff's terminal administration.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterDeviceRows(middleware::RouteGroups& g, const Module<devicehandler::Handler>& h) {
  using H = devicehandler::Handler;
  // The terminal guard runs before each row of these groups, in the group's refusal form.
  web::Group& t = g.terminal;
  web::Group& token = g.terminal_token;
  // No credentials asked.
  web::Group& open = g.terminal_open;

  // Registration lists, registration, connect and verify.
  open.GET("/device/labs", Bind(h, &H::ListLabsForRegister), "list labs failed");
  open.GET("/device/labs/:id/seats", Bind(h, &H::ListSeatsForRegister), "list seats failed");
  open.POST("/device/register", Bind(h, &H::Register), "register device failed");
  open.POST("/device/register-by-seat", Bind(h, &H::RegisterBySeat), "register device failed");
  open.POST("/device/connect", Bind(h, &H::Connect), "register device failed");
  open.POST("/device/verify", Bind(h, &H::Verify), "verify failed");

  // Heartbeat and bandwidth test.
  token.POST("/device/heartbeat", Bind(h, &H::Heartbeat), "update heartbeat failed");
  open.GET("/device/bandwidth-test/payload", Bind(h, &H::BandwidthTestPayload));
  t.POST("/device/bandwidth-test/report", Bind(h, &H::ReportBandwidth), "save failed");
  g.exam_people.GET("/labs/:id/device-inventory", Bind(h, &H::ListLabInventory),
                    "list inventory failed");
  g.admin.POST("/devices/bandwidth-test", Bind(h, &H::TriggerBandwidthTest), "queue failed");

  // Current session.
  t.GET("/device/session", Bind(h, &H::CurrentSession), "lookup session failed");

  // Group discussion and group voice.
  t.GET("/device/group-discussion", Bind(h, &H::GetGroupDiscussion), "list failed");
  t.POST("/device/group-discussion", Bind(h, &H::PostGroupDiscussion), "lookup session failed");
  t.GET("/device/group-voice", Bind(h, &H::LatestGroupVoice), "load failed");
  // Live share.
  t.GET("/device/live-share", Bind(h, &H::LatestLiveShare), "load failed");
  // Peer review and review broadcasts.
  t.GET("/device/peer-review", Bind(h, &H::GetPeerReview), "load failed");
  t.POST("/device/peer-review/assignments/:id/submit", Bind(h, &H::SubmitPeerReview),
         "submit failed");
  t.GET("/device/review-broadcast", Bind(h, &H::LatestReviewBroadcast), "load failed");
  // Whiteboard and desktop watch.
  t.GET("/device/whiteboard", Bind(h, &H::LatestWhiteboard), "load failed");
  t.POST("/device/desktop-snapshot/complete", Bind(h, &H::CompleteDesktopSnapshot),
         "save snapshot failed");
  // Teacher pointer.
  t.GET("/device/teacher-pointer", Bind(h, &H::LatestTeacherPointer), "load failed");
  // Hand raise.
  t.POST("/device/hand-raise", Bind(h, &H::HandRaise), "lookup session failed");
  t.GET("/device/hand-raise/status", Bind(h, &H::HandRaiseStatus), "load failed");
  // Step events: step flow quizzes, step hints and demo autoplay.
  t.POST("/device/step-flow-quizzes", Bind(h, &H::RecordStepFlowQuiz), "record failed");
  t.POST("/device/step-hints", Bind(h, &H::RecordStepHint), "record failed");
  t.POST("/device/demo-autoplay", Bind(h, &H::RecordDemoAutoplay), "record failed");

  // File dispatch to the terminal.
  t.GET("/device/file-dispatch/pending", Bind(h, &H::ListPendingFileDispatch), "load failed");
  t.GET("/device/file-dispatch/deliveries/:id/url", Bind(h, &H::RefreshFileDispatchDeliveryURL),
        "load failed");
  t.POST("/device/file-dispatch/deliveries/:id/ack", Bind(h, &H::AckFileDispatchDelivery),
         "update failed");
  open.GET("/device/file-dispatch/run-whitelist", Bind(h, &H::FileDispatchRunWhitelist));
  // Class quizzes.
  t.GET("/device/class-quiz", Bind(h, &H::GetClassQuiz), "load failed");
  t.PUT("/device/class-quiz/:quizId", Bind(h, &H::SaveClassQuizDraft), "save failed");
  t.POST("/device/class-quiz/:quizId/submit", Bind(h, &H::SubmitClassQuiz), "save failed");
  // The seat's answer sheet.
  t.GET("/device/exam-answers", Bind(h, &H::GetExamAnswers), "get failed");
  t.PUT("/device/exam-answers", Bind(h, &H::SaveExamAnswersDraft), "save failed");
  t.POST("/device/exam-answers/submit", Bind(h, &H::SubmitExamAnswers), "submit failed");

  // Terminal administration (staff).
  web::Group& a = g.admin;
  a.GET("/devices", Bind(h, &H::ListDevices), "list devices failed");
  a.POST("/devices/batch-command", Bind(h, &H::BatchCommand), "batch command failed");
  a.POST("/devices/:id/disable", Bind(h, &H::DisableDevice), "disable failed");
  a.POST("/devices/:id/enable", Bind(h, &H::EnableDevice), "enable failed");
}

}  // namespace orvella::server
