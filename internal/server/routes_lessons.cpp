// Rows of the teacher console's lesson API (school mode): sessions, their views and exports, seat
// flags and upload-priority seats. Reads for every lesson reader, writes for teachers.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLessonRows(middleware::RouteGroups& g, const Module<lessonhandler::Handler>& h) {
  using H = lessonhandler::Handler;
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  read.GET("/lessons", Bind(h, &H::List), "list failed");
  write.POST("/lessons", Bind(h, &H::Create), "create failed");
  read.GET("/lessons/:id", Bind(h, &H::Get), "get failed");
  write.POST("/lessons/:id/start", Bind(h, &H::Start), "start failed");
  write.POST("/lessons/:id/end", Bind(h, &H::End), "end failed");

  // Exam-mode controls.
  write.POST("/lessons/:id/pause", Bind(h, &H::PauseExam), "control failed");
  write.POST("/lessons/:id/resume", Bind(h, &H::ResumeExam), "control failed");
  write.POST("/lessons/:id/extend", Bind(h, &H::ExtendExam), "extend failed");
  write.POST("/lessons/:id/force-submit", Bind(h, &H::ForceSubmitExam), "force submit failed");

  // The proctor's door to the exam controls, behind the check of the session's room group.
  web::Group& proctor = g.proctors;
  proctor.POST("/proctor/lessons/:id/start", Bind(h, &H::ProctorStart), "start failed");
  proctor.POST("/proctor/lessons/:id/end", Bind(h, &H::ProctorEnd), "end failed");
  proctor.POST("/proctor/lessons/:id/pause", Bind(h, &H::ProctorPauseExam), "control failed");
  proctor.POST("/proctor/lessons/:id/resume", Bind(h, &H::ProctorResumeExam), "control failed");
  proctor.POST("/proctor/lessons/:id/extend", Bind(h, &H::ProctorExtendExam), "extend failed");
  proctor.POST("/proctor/lessons/:id/force-submit", Bind(h, &H::ProctorForceSubmitExam),
               "force submit failed");
  proctor.POST("/proctor/lessons/:id/force-submit-seat", Bind(h, &H::ProctorForceSubmitSeatExam),
               "force submit seat failed");
  proctor.POST("/proctor/lessons/:id/allow-seat-retake", Bind(h, &H::ProctorAllowSeatExamRetake),
               "lookup session failed");

  // Views and exports.
  read.GET("/lessons/:id/seats", Bind(h, &H::SeatGrid), "list seats failed");
  read.GET("/lessons/:id/summary", Bind(h, &H::ExamSummary), "get failed");
  read.GET("/lessons/:id/export.csv", Bind(h, &H::ExportCSV), "export failed");
  read.GET("/lessons/:id/submissions/export.csv", Bind(h, &H::ExportSubmissionsCSV),
           "export failed");
  read.GET("/lessons/:id/submissions", Bind(h, &H::Submissions), "list submissions failed");
  read.GET("/lessons/:id/recordings", Bind(h, &H::Recordings), "list recordings failed");
  read.GET("/lessons/:id/device-inventory", Bind(h, &H::DeviceInventory), "list inventory failed");
  read.GET("/lessons/:id/events", Bind(h, &H::ListEvents), "list events failed");
  read.GET("/lessons/:id/events/export.csv", Bind(h, &H::ExportEventsCSV), "export failed");

  // Seat flags and upload-priority seats.
  read.GET("/lessons/:id/seat-flags", Bind(h, &H::GetSeatFlags), "list seat flags failed");
  write.PUT("/lessons/:id/seat-flags", Bind(h, &H::PutSeatFlags), "save seat flags failed");
  read.GET("/lessons/:id/upload-priority-seats", Bind(h, &H::GetUploadPrioritySeats),
           "list failed");
  write.PUT("/lessons/:id/upload-priority-seats", Bind(h, &H::PutUploadPrioritySeats),
            "save failed");

  // Terminal resync.
  write.POST("/lessons/:id/resync-devices", Bind(h, &H::ResyncDevices), "get session failed");

  // Exam answer sheets and explanations.
  write.GET("/lessons/:id/exam-answers", Bind(h, &H::ListExamAnswers), "list failed");
  write.GET("/lessons/:id/exam-answers/:seatId", Bind(h, &H::GetExamAnswerBySeat), "get failed");
  write.PUT("/lessons/:id/exam-answers/:seatId/grade", Bind(h, &H::PutExamAnswerGrade),
            "grade failed");
  write.POST("/lessons/:id/publish-exam-explanations", Bind(h, &H::PublishExamExplanations),
             "publish failed");

  // Submission review.
  g.lesson_reviewers.PUT("/submissions/:id/review", Bind(h, &H::PutSubmissionReview),
                         "review failed");
  read.GET("/lessons/:id/review-summary", Bind(h, &H::ReviewSummary), "summary failed");

  // Session lookups.
  write.GET("/lessons/:id/question-bank", Bind(h, &H::SessionQuestionBank), "get session failed");
  read.GET("/lessons/:id/exam-analytics", Bind(h, &H::ExamAnalytics), "analytics failed");
  read.GET("/lessons/:id/exam-analytics/export.csv", Bind(h, &H::ExportExamAnalyticsCSV),
           "export failed");
  read.GET("/lessons/:id/student-names", Bind(h, &H::StudentNames), "student names failed");

  // Lesson plan section navigation.
  write.POST("/lessons/:id/lesson-plan-section", Bind(h, &H::SetLessonPlanSection),
             "get session failed");
  // Peer review and review broadcasts.
  read.GET("/lessons/:id/peer-review", Bind(h, &H::GetPeerReview), "load failed");
  write.POST("/lessons/:id/peer-review/start", Bind(h, &H::StartPeerReview), "start failed");
  write.POST("/lessons/:id/peer-review/close", Bind(h, &H::ClosePeerReview), "close failed");
  write.POST("/lessons/:id/peer-review/simulate", Bind(h, &H::SimulatePeerReviewScore),
             "simulate failed");
  write.POST("/lessons/:id/peer-review/broadcast", Bind(h, &H::BroadcastPeerReviewSummary),
             "broadcast failed");
  write.POST("/lessons/:id/review-broadcasts", Bind(h, &H::CreateReviewBroadcast), "save failed");
  read.GET("/lessons/:id/review-broadcasts", Bind(h, &H::ListReviewBroadcasts), "list failed");

  // Hand raises and flowers.
  read.GET("/lessons/:id/hand-raises", Bind(h, &H::ListHandRaises), "list failed");
  write.POST("/lessons/:id/hand-raises/:interactionId/handle", Bind(h, &H::ResolveHandRaise),
             "get session failed");
  read.GET("/lessons/:id/flowers", Bind(h, &H::ListFlowers), "list failed");
  write.POST("/lessons/:id/flowers", Bind(h, &H::AwardFlower), "award failed");

  // Lesson report.
  read.GET("/lessons/:id/report", Bind(h, &H::LessonReport), "report failed");
  read.GET("/lessons/:id/report/export.csv", Bind(h, &H::ExportLessonReportCSV), "export failed");
  // Teaching groups, their discussions and group voice.
  read.GET("/lessons/:id/teaching-groups", Bind(h, &H::GetTeachingGroups), "list groups failed");
  write.PUT("/lessons/:id/teaching-groups", Bind(h, &H::PutTeachingGroups), "save groups failed");
  write.POST("/lessons/:id/teaching-groups/auto-generate", Bind(h, &H::AutoGenerateTeachingGroups),
             "save groups failed");
  read.GET("/lessons/:id/teaching-groups/:groupId/discussion", Bind(h, &H::ListGroupDiscussion),
           "list failed");
  write.POST("/lessons/:id/teaching-groups/:groupId/discussion",
             Bind(h, &H::PostGroupDiscussion), "get session failed");
  read.GET("/lessons/:id/group-voice", Bind(h, &H::GetGroupVoice), "get failed");
  write.PUT("/lessons/:id/group-voice", Bind(h, &H::PutGroupVoice), "save failed");
  // Live share and replay to terminals.
  read.GET("/lessons/:id/live-share", Bind(h, &H::GetLiveShare), "get failed");
  write.PUT("/lessons/:id/live-share", Bind(h, &H::PutLiveShare), "update failed");
  write.POST("/lessons/:id/replay-to-terminals", Bind(h, &H::ReplayToTerminals), "replay failed");
  // The teacher demo: the teacher stream shared and recorded.
  write.POST("/lessons/:id/teacher-screen/demo/start", Bind(h, &H::StartTeacherDemo),
             "start demo failed");
  write.POST("/lessons/:id/teacher-screen/demo/stop", Bind(h, &H::StopTeacherDemo),
             "stop demo failed");
  // Class quizzes.
  read.GET("/lessons/:id/class-quizzes", Bind(h, &H::ListClassQuizzes), "list failed");
  read.GET("/lessons/:id/class-quizzes/:quizId", Bind(h, &H::GetClassQuiz), "get failed");
  read.GET("/lessons/:id/class-quizzes/:quizId/stats", Bind(h, &H::ClassQuizStats),
           "stats failed");
  read.GET("/lessons/:id/class-quizzes/:quizId/stats/export.csv",
           Bind(h, &H::ExportClassQuizStatsCSV), "export failed");
  write.POST("/lessons/:id/class-quizzes", Bind(h, &H::CreateClassQuiz), "create failed");
  write.PUT("/lessons/:id/class-quizzes/:quizId", Bind(h, &H::UpdateClassQuiz), "update failed");
  write.POST("/lessons/:id/class-quizzes/:quizId/publish", Bind(h, &H::PublishClassQuiz),
             "publish failed");
  write.POST("/lessons/:id/class-quizzes/:quizId/close", Bind(h, &H::CloseClassQuiz),
             "close failed");
  // Teaching assets.
  read.GET("/lessons/:id/teaching-assets", Bind(h, &H::ListTeachingAssets), "list failed");
  write.POST("/lessons/:id/teaching-assets/upload/init", Bind(h, &H::InitTeachingAssetUpload),
             "init failed");
  write.POST("/lessons/:id/teaching-assets/upload/complete",
             Bind(h, &H::CompleteTeachingAssetUpload), "complete failed");
  // Teacher screen publishing and recording.
  read.GET("/lessons/:id/teacher-screen/publish", Bind(h, &H::GetTeacherScreenPublish),
           "get session failed");
  read.GET("/lessons/:id/teacher-screen/recording", Bind(h, &H::GetTeacherScreenRecording),
           "lookup failed");
  write.POST("/lessons/:id/teacher-screen/recording/start",
             Bind(h, &H::StartTeacherScreenRecording), "get session failed");
  write.POST("/lessons/:id/teacher-screen/recording/stop", Bind(h, &H::StopTeacherScreenRecording),
             "get session failed");
  // Whiteboard.
  read.GET("/lessons/:id/whiteboard", Bind(h, &H::GetWhiteboard), "get failed");
  write.PUT("/lessons/:id/whiteboard", Bind(h, &H::PutWhiteboard), "save failed");
  // Desktop watch.
  write.PUT("/lessons/:id/desktop-watch/request", Bind(h, &H::PutDesktopWatchRequest),
            "list devices failed");
  write.GET("/lessons/:id/desktop-watch/snapshots", Bind(h, &H::GetDesktopSnapshots),
            "list failed");
  // Display wall, teacher pointer, wall courseware and terminal controls.
  read.GET("/lessons/:id/display-state", Bind(h, &H::GetDisplayState), "display state failed");
  write.PUT("/lessons/:id/display-state", Bind(h, &H::PutDisplayState),
            "save display state failed");
  write.POST("/lessons/:id/display-sync-video", Bind(h, &H::SyncDisplayVideo),
             "get session failed");
  read.GET("/lessons/:id/teacher-pointer", Bind(h, &H::GetTeacherPointer), "get failed");
  write.PUT("/lessons/:id/teacher-pointer", Bind(h, &H::PutTeacherPointer), "save failed");
  read.GET("/lessons/:id/wall-courseware", Bind(h, &H::GetWallCourseware), "get failed");
  write.PUT("/lessons/:id/wall-courseware", Bind(h, &H::PutWallCourseware), "save failed");
  write.PUT("/lessons/:id/ai-assistant", Bind(h, &H::PutAiAssistant), "update failed");
  write.GET("/lessons/:id/ai-assistant", Bind(h, &H::GetAiAssistantStatus), "get session failed");
  write.PUT("/lessons/:id/black-screen", Bind(h, &H::PutBlackScreen), "list devices failed");
}

}  // namespace orvella::server
