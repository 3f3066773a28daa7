// Rows of the terminal API under /api/v1/device (public group: each endpoint checks the terminal
// itself) and of the staff's terminal administration.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterDeviceRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.devices;
  using H = devicehandler::Handler;
  web::Group& p = g.pub;

  // Registration lists, registration, connect and verify.
  p.GET("/device/labs", Bind(h, &H::ListLabsForRegister), "list labs failed");
  p.GET("/device/labs/:id/seats", Bind(h, &H::ListSeatsForRegister), "list seats failed");
  p.POST("/device/register", Bind(h, &H::Register), "register device failed");
  p.POST("/device/register-by-seat", Bind(h, &H::RegisterBySeat), "register device failed");
  p.POST("/device/connect", Bind(h, &H::Connect), "register device failed");
  p.POST("/device/verify", Bind(h, &H::Verify), "verify failed");

  // Heartbeat and bandwidth test.
  p.POST("/device/heartbeat", Bind(h, &H::Heartbeat), "update heartbeat failed");
  p.GET("/device/bandwidth-test/payload", Bind(h, &H::BandwidthTestPayload));
  p.POST("/device/bandwidth-test/report", Bind(h, &H::ReportBandwidth), "save failed");
  s.exam_people.GET("/labs/:id/device-inventory", Bind(h, &H::ListLabInventory),
                    "list inventory failed");
  s.admin.POST("/devices/bandwidth-test", Bind(h, &H::TriggerBandwidthTest), "queue failed");

  // Current session.
  p.GET("/device/session", Bind(h, &H::CurrentSession), "lookup session failed");

  // Group discussion and group voice.
  p.GET("/device/group-discussion", Bind(h, &H::GetGroupDiscussion), "list failed");
  p.POST("/device/group-discussion", Bind(h, &H::PostGroupDiscussion), "lookup session failed");
  p.GET("/device/group-voice", Bind(h, &H::LatestGroupVoice), "load failed");
  // Live share.
  p.GET("/device/live-share", Bind(h, &H::LatestLiveShare), "load failed");
  // Peer review and review broadcasts.
  p.GET("/device/peer-review", Bind(h, &H::GetPeerReview), "load failed");
  p.POST("/device/peer-review/assignments/:id/submit", Bind(h, &H::SubmitPeerReview),
         "submit failed");
  p.GET("/device/review-broadcast", Bind(h, &H::LatestReviewBroadcast), "load failed");
  // Whiteboard and desktop watch.
  p.GET("/device/whiteboard", Bind(h, &H::LatestWhiteboard), "load failed");
  p.POST("/device/desktop-snapshot/complete", Bind(h, &H::CompleteDesktopSnapshot),
         "save snapshot failed");
  // Teacher pointer.
  p.GET("/device/teacher-pointer", Bind(h, &H::LatestTeacherPointer), "load failed");
  // Hand raise.
  p.POST("/device/hand-raise", Bind(h, &H::HandRaise), "lookup session failed");
  p.GET("/device/hand-raise/status", Bind(h, &H::HandRaiseStatus), "load failed");
  // Step events: step flow quizzes, step hints and demo autoplay.
  p.POST("/device/step-flow-quizzes", Bind(h, &H::RecordStepFlowQuiz), "record failed");
  p.POST("/device/step-hints", Bind(h, &H::RecordStepHint), "record failed");
  p.POST("/device/demo-autoplay", Bind(h, &H::RecordDemoAutoplay), "record failed");

  // Media objects, seat cameras, video sources and stream publishing.
  p.GET("/device/media/object", Bind(h, &H::StreamMediaObject), "stream object failed");
  p.GET("/device/seat-cameras", Bind(h, &H::ListSeatCameras), "lookup device failed");
  p.POST("/device/video-sources", Bind(h, &H::UpsertVideoSources), "save video source failed");
  p.POST("/device/stream/register", Bind(h, &H::RegisterStream), "register stream failed");
  p.POST("/device/teacher-desktop/publish", Bind(h, &H::PrepareTeacherDesktopPublish),
         "teacher desktop publish failed");
  p.POST("/device/teacher-desktop/stop", Bind(h, &H::StopTeacherDesktopPublish),
         "teacher desktop stop failed");

  // Experiment catalogue and experiment authoring at the terminal.
  p.GET("/device/experiments", Bind(h, &H::ListExperiments), "list failed");
  p.POST("/device/experiments", Bind(h, &H::CreateExperiment), "create failed");
  p.GET("/device/experiments/:id", Bind(h, &H::GetExperiment), "get failed");
  p.GET("/device/semesters", Bind(h, &H::ListSemesters), "list failed");
  p.GET("/device/equipment", Bind(h, &H::ListEquipment), "list failed");
  p.POST("/device/experiment-recordings/media/init", Bind(h, &H::InitExperimentRecordingMedia),
         "init upload failed");
  p.POST("/device/experiment-recordings/media/complete",
         Bind(h, &H::CompleteExperimentRecordingMedia), "complete upload failed");

  // File dispatch to the terminal.
  p.GET("/device/file-dispatch/pending", Bind(h, &H::ListPendingFileDispatch), "load failed");
  p.GET("/device/file-dispatch/deliveries/:id/url", Bind(h, &H::RefreshFileDispatchDeliveryURL),
        "load failed");
  p.POST("/device/file-dispatch/deliveries/:id/ack", Bind(h, &H::AckFileDispatchDelivery),
         "update failed");
  p.GET("/device/file-dispatch/run-whitelist", Bind(h, &H::FileDispatchRunWhitelist));
  // Class quizzes.
  p.GET("/device/class-quiz", Bind(h, &H::GetClassQuiz), "load failed");
  p.PUT("/device/class-quiz/:quizId", Bind(h, &H::SaveClassQuizDraft), "save failed");
  p.POST("/device/class-quiz/:quizId/submit", Bind(h, &H::SubmitClassQuiz), "save failed");
  // The seat's answer sheet.
  p.GET("/device/exam-answers", Bind(h, &H::GetExamAnswers), "get failed");
  p.PUT("/device/exam-answers", Bind(h, &H::SaveExamAnswersDraft), "save failed");
  p.POST("/device/exam-answers/submit", Bind(h, &H::SubmitExamAnswers), "submit failed");

  // Terminal administration (staff).
  web::Group& a = s.admin;
  a.GET("/devices", Bind(h, &H::ListDevices), "list devices failed");
  a.POST("/devices/batch-command", Bind(h, &H::BatchCommand), "batch command failed");
  a.POST("/devices/:id/disable", Bind(h, &H::DisableDevice), "disable failed");
  a.POST("/devices/:id/enable", Bind(h, &H::EnableDevice), "enable failed");
}

}  // namespace orvella::server
