// Rows of the teacher console's lesson API (school mode): sessions, their views and exports, seat
// flags and upload-priority seats. Reads for every lesson reader, writes for teachers.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLessonRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  const auto& h = r.handlers.lessons;
  using H = lessonhandler::Handler;
  web::Group& read = s.lesson_readers;
  web::Group& write = s.teachers;

  read.GET("/lessons", Bind(h, &H::List), "list failed");
  write.POST("/lessons", Bind(h, &H::Create), "create failed");
  read.GET("/lessons/:id", Bind(h, &H::Get), "get failed");
  write.POST("/lessons/:id/start", Bind(h, &H::Start), "start failed");
  write.POST("/lessons/:id/end", Bind(h, &H::End), "end failed");

  // Exam-mode controls.
  write.POST("/lessons/:id/pause", Bind(h, &H::PauseExam), "control failed");
  write.POST("/lessons/:id/resume", Bind(h, &H::ResumeExam), "control failed");
  write.POST("/lessons/:id/extend", Bind(h, &H::ExtendExam), "extend failed");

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

  // Terminal resync and end practice.
  write.POST("/lessons/:id/resync-devices", Bind(h, &H::ResyncDevices), "get session failed");
  write.POST("/lessons/:id/end-practice", Bind(h, &H::EndPractice), "end practice failed");

  // Submission review.
  s.lesson_reviewers.PUT("/submissions/:id/review", Bind(h, &H::PutSubmissionReview),
                         "review failed");
  read.GET("/lessons/:id/review-summary", Bind(h, &H::ReviewSummary), "summary failed");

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

  // Lesson report.
  read.GET("/lessons/:id/report", Bind(h, &H::LessonReport), "report failed");
  read.GET("/lessons/:id/report/export.csv", Bind(h, &H::ExportLessonReportCSV), "export failed");
}

}  // namespace orvella::server
