// The teacher console's lesson API under /api/v1/lessons: sessions listed, created, read, started
// and ended; their seat grid, summary, submissions, recordings, terminal inventory, event log and
// CSV exports; the seat flags and upload-priority seats a teacher keeps per session.
//
// One Handler record, built once by the composition root; every service it calls is seen through
// an interface of services.h and may be missing, in which case the step that needs it is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lessonhandler/services.h"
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
struct LessonSessionReport;
struct LessonReportSeatRow;
struct LessonReportBucket;
}  // namespace orvella::repository
namespace orvella::online {
class Tracker;
}

namespace orvella::lessonhandler {

// Camera roles and their labels: "top" 俯视, "side" 侧视, "front" 正视, "microscope" 显微镜; ""
// for any other role.
std::string_view CameraRoleLabel(std::string_view role);

struct Handler {
  repository::Store* store = nullptr;
  online::Tracker* online = nullptr;        // terminal presence; without it all read offline
  UploadService* upload = nullptr;          // presigned downloads of stored objects
  MediaOrchestrator* media = nullptr;       // the session's camera streams
  Recorder* recorder = nullptr;             // the session's recordings
  Notifier* push = nullptr;                 // pushes to the room's terminals
  SyncService* sync = nullptr;              // reports to the upper node
  ExamTimer* exam_timer = nullptr;          // automatic end of timed exams
  LessonPlanMedia* plan_media = nullptr;    // lesson plans with media links
  // Reorders the target seats of a random or group peer review; empty: seeded from the clock.
  std::function<void(std::vector<std::string>&)> peer_review_shuffle;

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

  // ---- Exam-mode controls (exam_controls.cpp)
  // POST /api/v1/lessons/:id/pause
  void PauseExam(web::Context& c) const;
  // POST /api/v1/lessons/:id/resume
  void ResumeExam(web::Context& c) const;
  // POST /api/v1/lessons/:id/extend {"extra_minutes": 1..120}
  void ExtendExam(web::Context& c) const;
  // ---- Terminal resync and end practice (resync.cpp)
  // POST /api/v1/lessons/:id/resync-devices {"device_ids"}
  void ResyncDevices(web::Context& c) const;
  // POST /api/v1/lessons/:id/end-practice
  void EndPractice(web::Context& c) const;

  // ---- Submission review (review.cpp)
  // PUT /api/v1/submissions/:id/review {"score", "review_comment", "rubric_scores"}
  void PutSubmissionReview(web::Context& c) const;
  // GET /api/v1/lessons/:id/review-summary
  void ReviewSummary(web::Context& c) const;

  // ---- Peer review (peer_review.cpp)
  // GET /api/v1/lessons/:id/peer-review
  void GetPeerReview(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/start
  void StartPeerReview(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/close
  void ClosePeerReview(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/simulate {"assignment_id"}
  void SimulatePeerReviewScore(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/broadcast {"title"}
  void BroadcastPeerReviewSummary(web::Context& c) const;

  // ---- Review broadcasts (review_broadcast.cpp)
  // POST /api/v1/lessons/:id/review-broadcasts
  void CreateReviewBroadcast(web::Context& c) const;
  // GET /api/v1/lessons/:id/review-broadcasts
  void ListReviewBroadcasts(web::Context& c) const;

  // ---- Lesson report (report.cpp)
  // GET /api/v1/lessons/:id/report
  void LessonReport(web::Context& c) const;
  // GET /api/v1/lessons/:id/report/export.csv
  void ExportLessonReportCSV(web::Context& c) const;

  // ---- Shared by the lesson endpoints
  // Appends an event to the session's log; a failure is logged and never changes the reply.
  // `payload` null is stored as JSON null.
  void AppendEvent(int64_t session_id, std::string_view type, std::optional<int64_t> actor,
                   const web::ojson& payload) const;
  // The same with the request's signed-in user as actor (none without claims).
  void AppendEventFromRequest(const web::Context& c, int64_t session_id, std::string_view type,
                              const web::ojson& payload) const;
  // The session with "remaining_seconds", and its lesson plan ("lesson_plan",
  // "lesson_plan_current_section") when the plan media service can give them.
  web::ojson EnrichSessionResponse(const repository::Session& s) const;
  // Pushes "session.end" (ended) or "session.start" to the room and adds "push": {"sent",
  // "online"}; nothing without a notifier.
  void ApplyPushStats(web::ojson& reply, const repository::Session& s, bool ended) const;
  // Adds "camera_warning" when seats with an active terminal lack a required camera of the
  // session's experiment; nothing otherwise.
  void AppendCameraWarning(web::ojson& reply, const repository::Session& s) const;
  // Tidies a session that a forced start has just finished: its timer, recordings, streams, the
  // sync reports and its "session_ended" event.
  void FinalizeReplacedSession(const web::Context& c, int64_t session_id) const;

 private:
  // Pause ("pause") or resume ("resume") of a running exam, with their follow-up steps.
  void ExamControl(web::Context& c, std::string_view action) const;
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
// "seat_no", "exam_candidate_id", "error_message", "ended_at", "play_url" left out when empty.
web::ojson ToJSON(const repository::SessionRecording& v);
// A submission of the session lists with its "files" (left out when none).
web::ojson ToJSON(const repository::Submission& v);
web::ojson ToJSON(const repository::SubmissionFile& v);
// "actor_user_id" and "actor_name" left out when empty; "payload_json" embedded as JSON.
web::ojson ToJSON(const repository::SessionEvent& v);
// The lesson report: "started_at", "ended_at", "max_score" and "min_score" left out when absent.
web::ojson ToJSON(const repository::LessonSessionReport& v);
// "score", "submitted_at", "reviewed_at" and "practice_duration_seconds" left out when absent.
web::ojson ToJSON(const repository::LessonReportSeatRow& v);
web::ojson ToJSON(const repository::LessonReportBucket& v);

}  // namespace orvella::lessonhandler
