// Rows of the teacher console's lesson API (school mode): sessions, their views and exports, seat
// flags and upload-priority seats. Reads for every lesson reader, writes for teachers.
#include "internal/server/routes.h"

namespace orvella::server {

// Binds the lesson paths to one handler module and picks the group of each row by who may call it.
// Most reads go through the reader group and most changes through the teacher group. Two rows
// break that pattern: the submission review has a reviewer group of its own, and the question bank
// of a lesson is a GET on the teacher group.
void RegisterLessonRows(middleware::RouteGroups& g, const Module<lessonhandler::Handler>& h) {
  using H = lessonhandler::Handler;
  // References, so the rows land on the groups held by g and not on copies of them.
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  read.GET("/lessons", Bind(h, &H::List), "list failed");
  write.POST("/lessons", Bind(h, &H::Create), "create failed");
  read.GET("/lessons/:id", Bind(h, &H::Get), "get failed");
  // Start and end are rows of their own; no row here updates or deletes the lesson itself.
  write.POST("/lessons/:id/start", Bind(h, &H::Start), "start failed");
  write.POST("/lessons/:id/end", Bind(h, &H::End), "end failed");

  // Views and exports.
  read.GET("/lessons/:id/seats", Bind(h, &H::SeatGrid), "list seats failed");
  read.GET("/lessons/:id/summary", Bind(h, &H::ExamSummary), "get failed");
  // A CSV row takes the path of its view with "/export.csv" added: "/lessons/7/events" is exported
  // at "/lessons/7/events/export.csv".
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
  // Shares its path with the read above; the method decides the group, so a reader who is not in
  // the teacher group can see the flags but not save them.
  write.PUT("/lessons/:id/seat-flags", Bind(h, &H::PutSeatFlags), "save seat flags failed");
  read.GET("/lessons/:id/upload-priority-seats", Bind(h, &H::GetUploadPrioritySeats),
           "list failed");
  write.PUT("/lessons/:id/upload-priority-seats", Bind(h, &H::PutUploadPrioritySeats),
            "save failed");

  // Terminal resync.
  write.POST("/lessons/:id/resync-devices", Bind(h, &H::ResyncDevices), "get session failed");

  // Submission review.
  g.lesson_reviewers.PUT("/submissions/:id/review", Bind(h, &H::PutSubmissionReview),
                         "review failed");
  // Open to every lesson reader, although the review it sums up is written through the reviewer
  // group.
  read.GET("/lessons/:id/review-summary", Bind(h, &H::ReviewSummary), "summary failed");

  // Session lookups.
  write.GET("/lessons/:id/question-bank", Bind(h, &H::SessionQuestionBank), "get session failed");
  read.GET("/lessons/:id/exam-analytics", Bind(h, &H::ExamAnalytics), "analytics failed");
  read.GET("/lessons/:id/exam-analytics/export.csv", Bind(h, &H::ExportExamAnalyticsCSV),
           "export failed");
  read.GET("/lessons/:id/student-names", Bind(h, &H::StudentNames), "student names failed");

}

}  // namespace orvella::server
