// The teacher console's lesson API under /api/v1/lessons: sessions listed, created, read, started
// and ended; their seat grid, summary, submissions, recordings, terminal inventory, event log and
// CSV exports; the seat flags and upload-priority seats a teacher keeps per session.
//
// One Handler record, built once by the composition root with the services it calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/examtimer/examtimer.h"
#include "internal/experimentmedia/service.h"
#include "internal/lessonmedia/service.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/media/streams.h"
#include "internal/nodesync/reports.h"
#include "internal/push/pusher.h"
#include "internal/questionbankmedia/service.h"
#include "internal/recorder/recorder.h"
#include "internal/upload/service.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Session;
struct SessionDevice;
struct SessionEvent;
struct SessionRecording;
struct Submission;
struct SubmissionFile;
struct SeatCameraReadiness;
}  // namespace orvella::repository
namespace orvella::online {
class Tracker;
}

namespace orvella::lessonhandler {

using media::SeatPreview;
using push::PushStats;

// The time a media-server request made for a teacher's request may take: 15 seconds.
inline media::CancelCheck StreamBudget() { return media::Within(std::chrono::seconds(15)); }


// The handler's store and services are references, set once by the composition root with
// designated initialisers (a missing one does not compile). A service whose subsystem is not
// built yet is its Unavailable implementation, which skips the step.
struct Handler {
  repository::Store& store;
  online::Tracker& online;                           // terminal presence
  const upload::Uploads& upload;                     // presigned downloads of stored objects
  media::Streams& media;                             // the session's camera streams
  recorder::Recordings& recorder;                    // the session's recordings
  push::Pusher& push;                                // pushes to the room's terminals
  nodesync::Reports& sync;                           // reports to the upper node
  examtimer::Timer& exam_timer;                      // automatic end of timed exams
  const lessonplanmedia::PlanMedia& plan_media;      // lesson plans with media links
  const questionbankmedia::QuestionMedia& question_media;  // question item pictures
  const lessonmedia::LessonMedia& lesson_media;      // objects of the sessions' folders
  const experimentmedia::ExperimentMedia& experiment_media;  // experiments' demonstration videos

  // ---- Sessions (sessions.cpp)
  // GET /api/v1/lessons?status=&session_type=&page=&page_size=
  void List(web::Context& c) const;
  // POST /api/v1/lessons
  void Create(web::Context& c) const;
  // GET /api/v1/lessons/:id
  void Get(web::Context& c) const;
  // POST /api/v1/lessons/:id/start?force=
  void Start(web::Context& c) const;
  // POST /api/v1/lessons/:id/end
  void End(web::Context& c) const;

  // ---- Views and exports (views.cpp)
  // GET /api/v1/lessons/:id/seats
  void SeatGrid(web::Context& c) const;
  // GET /api/v1/lessons/:id/summary
  void ExamSummary(web::Context& c) const;
  // GET /api/v1/lessons/:id/export.csv
  void ExportCSV(web::Context& c) const;
  // GET /api/v1/lessons/:id/submissions/export.csv
  void ExportSubmissionsCSV(web::Context& c) const;
  // GET /api/v1/lessons/:id/submissions
  void Submissions(web::Context& c) const;
  // GET /api/v1/lessons/:id/recordings
  void Recordings(web::Context& c) const;
  // GET /api/v1/lessons/:id/device-inventory
  void DeviceInventory(web::Context& c) const;
  // GET /api/v1/lessons/:id/events
  void ListEvents(web::Context& c) const;
  // GET /api/v1/lessons/:id/events/export.csv
  void ExportEventsCSV(web::Context& c) const;

  // ---- Seat flags and upload-priority seats (seat_flags.cpp, upload_priority.cpp)
  // GET|PUT /api/v1/lessons/:id/seat-flags
  void GetSeatFlags(web::Context& c) const;
  void PutSeatFlags(web::Context& c) const;
  // GET|PUT /api/v1/lessons/:id/upload-priority-seats
  void GetUploadPrioritySeats(web::Context& c) const;
  void PutUploadPrioritySeats(web::Context& c) const;

  // ---- Terminal resync (resync.cpp)
  // POST /api/v1/lessons/:id/resync-devices {"device_ids"}
  void ResyncDevices(web::Context& c) const;

  // ---- Submission review (review.cpp)
  // PUT /api/v1/submissions/:id/review {"score", "review_comment", "rubric_scores"}
  void PutSubmissionReview(web::Context& c) const;
  // GET /api/v1/lessons/:id/review-summary
  void ReviewSummary(web::Context& c) const;

  // ---- Session lookups (lookups.cpp)
  // GET /api/v1/lessons/:id/question-bank
  void SessionQuestionBank(web::Context& c) const;
  // GET /api/v1/lessons/:id/exam-analytics?home_school_name=&tag_ids=
  void ExamAnalytics(web::Context& c) const;
  // GET /api/v1/lessons/:id/exam-analytics/export.csv?home_school_name=&tag_ids=
  void ExportExamAnalyticsCSV(web::Context& c) const;
  // GET /api/v1/lessons/:id/student-names
  void StudentNames(web::Context& c) const;
};

// The three MD5 texts of a submission's files in the session export: the last answer card's and
// the last main video's terminal-reported MD5, and "role=md5" of every file with one, joined by
// "; ". Files without a terminal-reported MD5 take no part.
struct SubmissionMD5 {
  std::string answer_card;
  std::string video_main;
  std::string list;
};
SubmissionMD5 SubmissionMD5Fields(const std::vector<repository::SubmissionFile>& files);

// ---- Reply forms

// A session's row in the seat grid, with what the grid adds to the stored row.
struct SeatGridEntry {
  const repository::SessionDevice* row = nullptr;
  bool online = false;
  std::vector<SeatPreview> previews;
  std::string student_name;
};

// A session: optional keys left out when null, the four names left out when empty.
web::ojson SessionJSON(const repository::Session& v);
// "online", "preview_urls", "student_name" and "exam_personal_timing" left out when empty or
// false; optional keys left out when null.
web::ojson ToJSON(const SeatGridEntry& v);
// "actor_user_id" and "actor_name" left out when empty; "payload_json" embedded as JSON.
web::ojson ToJSON(const repository::SessionEvent& v);

}  // namespace orvella::lessonhandler
