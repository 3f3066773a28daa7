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
struct SessionExamAnswer;
struct SeatCameraReadiness;
struct DisplayState;
struct LessonSessionReport;
struct LessonReportSeatRow;
struct LessonReportBucket;
struct TeachingGroup;
struct TeachingAsset;
struct LiveShareState;
}  // namespace orvella::repository
namespace orvella::online {
class Tracker;
}
namespace orvella::classquiz {
struct Quiz;
}

namespace orvella::lessonhandler {

using media::SeatPreview;
using push::PushStats;
using push::ReviewBroadcastMessage;

// The time a media-server request made for a teacher's request may take: 15 seconds.
inline media::CancelCheck StreamBudget() { return media::Within(std::chrono::seconds(15)); }

// Camera roles and their labels: "top" 俯视, "side" 侧视, "front" 正视, "microscope" 显微镜; ""
// for any other role.
std::string_view CameraRoleLabel(std::string_view role);

// The asset type of wall courseware: the given type trimmed and lower-cased when it is "html",
// "image", "video" or "pdf"; else from the address in lower case: "html" for a courseware share
// or science-game page or an .html page, "pdf" when it contains ".pdf", "video" for .mp4, .webm or
// .mov (at the end or before a query), and "image" for anything else, an empty address included.
std::string NormalizeWallAssetType(std::string_view type, std::string_view url);
// A pointer coordinate within 0 to 1: below 0 or not finite gives 0, above 1 gives 1.
double ClampPointerCoord(double v);
// One picture asked for in a dual comparison.
struct LiveShareStreamInput {
  std::optional<int64_t> seat_id;
  std::string role;
  std::string label;
};

// What a live share is asked to show (the body of PUT live-share, and the shares that the replay
// and the teacher demo build).
struct LiveShareRequest {
  bool enabled = false;
  std::string source_type;  // "teacher_rtsp", "seat_rtsp", "video_url" or ""
  std::string share_kind;   // "student_demo", "dual_compare" or ""
  std::string demo_mode;    // "fullscreen", else "window"
  std::string title;
  std::optional<int64_t> seat_id;
  std::string role;
  std::string video_url;
  std::string stream_name;  // the teacher stream; "teacher_desktop" when blank
  std::string rtsp_src;     // an RTSP source for the media server to pull the teacher stream from
  std::vector<std::string> target_seat_nos;
  bool sync_display = false;
  std::string layout;  // accepted, not used
  std::vector<LiveShareStreamInput> streams;
};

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
  // The random source of automatic grouping (a uniform index in [0, n)); empty: time-seeded.
  std::function<size_t(size_t)> group_random;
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
  // POST /api/v1/proctor/lessons/:id/{start,end,pause,resume,extend}: the proctor's scope check,
  // then Start, End, PauseExam, ResumeExam, ExtendExam.
  void ProctorStart(web::Context& c) const;
  void ProctorEnd(web::Context& c) const;
  void ProctorPauseExam(web::Context& c) const;
  void ProctorResumeExam(web::Context& c) const;
  void ProctorExtendExam(web::Context& c) const;

  // ---- Forced submission and seat retake (forced_submit.cpp)
  // POST /api/v1/lessons/:id/force-submit
  void ForceSubmitExam(web::Context& c) const;
  // One seat {"device_id", "seat_no"}; a seat's retake {"device_id", "seat_no", "reason"}. Only
  // reached through the proctor routes below.
  void ForceSubmitSeatExam(web::Context& c) const;
  void AllowSeatExamRetake(web::Context& c) const;
  // POST /api/v1/proctor/lessons/:id/{force-submit,force-submit-seat,allow-seat-retake}
  void ProctorForceSubmitExam(web::Context& c) const;
  void ProctorForceSubmitSeatExam(web::Context& c) const;
  void ProctorAllowSeatExamRetake(web::Context& c) const;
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

  // ---- Lesson plan section navigation (plan_nav.cpp)
  // POST /api/v1/lessons/:id/lesson-plan-section {"section_order", "action"}
  void SetLessonPlanSection(web::Context& c) const;

  // ---- Display wall (display.cpp)
  // The wall document to show: the stored one (an unknown layout read as "single"), else the
  // default one video slot with the current section's video. Throws the store's errors.
  repository::DisplayState LoadDisplayState(const repository::Session& s) const;
  // Puts the video into the wall's second slot, stores the document and pushes it to the room;
  // only while the session runs and the URL is not empty; every failure is silent.
  void SyncDisplayVideoSlot(const repository::Session& s, const std::string& url,
                            const std::string& label) const;
  // ---- Teaching assets (teaching_asset.cpp)
  // GET /api/v1/lessons/:id/teaching-assets
  void ListTeachingAssets(web::Context& c) const;
  // POST /api/v1/lessons/:id/teaching-assets/upload/init {"content_type", "file_name", "title"}
  void InitTeachingAssetUpload(web::Context& c) const;
  // POST /api/v1/lessons/:id/teaching-assets/upload/complete {"upload_id", "object_key",
  // "content_type", "file_name", "size_bytes", "title"}
  void CompleteTeachingAssetUpload(web::Context& c) const;
  // Keeps a finished teacher screen recording as a teaching asset of the session: only a
  // "completed" recording with an object key. The title is `title` trimmed, else
  // `default_prefix` followed by the server's local time "HH:MM". Every failure (the download
  // link, the append) is logged and gives none.
  std::optional<repository::TeachingAsset> SaveRecordingAsAsset(
      int64_t session_id, const repository::SessionRecording& rec, std::string_view title,
      std::string_view default_prefix) const;

  // ---- Whiteboard (whiteboard.cpp)
  // GET /api/v1/lessons/:id/whiteboard?teaching_group_id=
  void GetWhiteboard(web::Context& c) const;
  // PUT /api/v1/lessons/:id/whiteboard {"active", "strokes", "teaching_group_id"}
  void PutWhiteboard(web::Context& c) const;

  // ---- Teacher screen publishing and recording (teacher_screen.cpp)
  // GET /api/v1/lessons/:id/teacher-screen/publish
  void GetTeacherScreenPublish(web::Context& c) const;
  // GET /api/v1/lessons/:id/teacher-screen/recording
  void GetTeacherScreenRecording(web::Context& c) const;
  // POST /api/v1/lessons/:id/teacher-screen/recording/start {"stream_name"} (optional body)
  void StartTeacherScreenRecording(web::Context& c) const;
  // POST /api/v1/lessons/:id/teacher-screen/recording/stop {"title", "save_as_asset",
  // "share_to_wall"} (optional body)
  void StopTeacherScreenRecording(web::Context& c) const;
  // The session of the route's ":id" when it runs (any type): 404 "not found", 500 "get session
  // failed", else 409 "session is not running".
  repository::Session RequireSessionRunning(web::Context& c) const;

  // ---- Desktop watch (desktop_watch.cpp)
  // PUT /api/v1/lessons/:id/desktop-watch/request {"target_seat_nos"}
  void PutDesktopWatchRequest(web::Context& c) const;
  // GET /api/v1/lessons/:id/desktop-watch/snapshots
  void GetDesktopSnapshots(web::Context& c) const;
  // Fills the slots with stream links while the session runs (teacher stream pages, a seat
  // camera's links by role, a missing microscope replaced by the side camera); nothing otherwise.
  void FillDisplaySlots(const repository::Session& s, repository::DisplayState& state) const;
  // GET /api/v1/lessons/:id/display-state
  void GetDisplayState(web::Context& c) const;
  // PUT /api/v1/lessons/:id/display-state {"layout", "slots"}
  void PutDisplayState(web::Context& c) const;
  // POST /api/v1/lessons/:id/display-sync-video {"url", "label"}
  void SyncDisplayVideo(web::Context& c) const;

  // ---- Teacher pointer (teacher_pointer.cpp)
  // GET|PUT /api/v1/lessons/:id/teacher-pointer {"active", "x", "y", "visible"}
  void GetTeacherPointer(web::Context& c) const;
  void PutTeacherPointer(web::Context& c) const;
  // ---- Wall courseware (wall_courseware.cpp)
  // GET|PUT /api/v1/lessons/:id/wall-courseware {"active", "asset_id", "asset_type", "title",
  // "url", "page", "page_count", "playing", "current_time"}
  void GetWallCourseware(web::Context& c) const;
  void PutWallCourseware(web::Context& c) const;
  // ---- Terminal controls (ai_assistant_control.cpp, black_screen.cpp)
  // PUT /api/v1/lessons/:id/ai-assistant {"enabled", "target_seat_nos"}
  void PutAiAssistant(web::Context& c) const;
  // GET /api/v1/lessons/:id/ai-assistant
  void GetAiAssistantStatus(web::Context& c) const;
  // PUT /api/v1/lessons/:id/black-screen {"enabled", "target_seat_nos", "message"}
  void PutBlackScreen(web::Context& c) const;
  // ---- Live share (live_share.cpp), replay to terminals (replay.cpp)
  // GET /api/v1/lessons/:id/live-share
  void GetLiveShare(web::Context& c) const;
  // PUT /api/v1/lessons/:id/live-share
  void PutLiveShare(web::Context& c) const;
  // POST /api/v1/lessons/:id/replay-to-terminals
  void ReplayToTerminals(web::Context& c) const;
  // Builds, stores, mirrors on the wall (when asked) and pushes a share; returns the stored
  // share. Throws on any failure before the share is stored, what() being the reply's text
  // (answered 400 by the callers).
  repository::LiveShareState EnableLiveShare(const repository::Session& s, int64_t session_id,
                                             const LiveShareRequest& req) const;
  // Ends the session's share (stores none), tells the room and a demonstration's presenter;
  // never fails.
  void DisableLiveShare(const repository::Session& s, int64_t session_id) const;
  // ---- Teacher demo (teacher_demo.cpp)
  // POST /api/v1/lessons/:id/teacher-screen/demo/start {"target_seat_nos", "sync_display",
  // "rtsp_src", "stream_name", "record"} (optional body)
  void StartTeacherDemo(web::Context& c) const;
  // POST /api/v1/lessons/:id/teacher-screen/demo/stop {"title", "share_to_wall"} (optional body)
  void StopTeacherDemo(web::Context& c) const;

  // ---- Exam answer sheets and explanations (answer_sheets.cpp)
  // GET /api/v1/lessons/:id/exam-answers
  void ListExamAnswers(web::Context& c) const;
  // GET /api/v1/lessons/:id/exam-answers/:seatId
  void GetExamAnswerBySeat(web::Context& c) const;
  // PUT /api/v1/lessons/:id/exam-answers/:seatId/grade {"score", "grade_comment",
  // "grade_question_scores"}
  void PutExamAnswerGrade(web::Context& c) const;
  // POST /api/v1/lessons/:id/publish-exam-explanations
  void PublishExamExplanations(web::Context& c) const;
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

  // ---- Hand raises and flowers (interaction.cpp)
  // GET /api/v1/lessons/:id/hand-raises
  void ListHandRaises(web::Context& c) const;
  // POST /api/v1/lessons/:id/hand-raises/:interactionId/handle {"action"}
  void ResolveHandRaise(web::Context& c) const;
  // GET /api/v1/lessons/:id/flowers
  void ListFlowers(web::Context& c) const;
  // POST /api/v1/lessons/:id/flowers {"seat_no", "delta", "comment"}
  void AwardFlower(web::Context& c) const;

  // ---- Lesson report (report.cpp)
  // GET /api/v1/lessons/:id/report
  void LessonReport(web::Context& c) const;
  // GET /api/v1/lessons/:id/report/export.csv
  void ExportLessonReportCSV(web::Context& c) const;
  // ---- Teaching groups (teaching_groups.cpp)
  // GET|PUT /api/v1/lessons/:id/teaching-groups
  void GetTeachingGroups(web::Context& c) const;
  void PutTeachingGroups(web::Context& c) const;
  // POST /api/v1/lessons/:id/teaching-groups/auto-generate {"group_size", "mode"}
  void AutoGenerateTeachingGroups(web::Context& c) const;
  // ---- Group discussion (group_discussion.cpp)
  // GET|POST /api/v1/lessons/:id/teaching-groups/:groupId/discussion
  void ListGroupDiscussion(web::Context& c) const;
  void PostGroupDiscussion(web::Context& c) const;
  // ---- Group voice (group_voice.cpp)
  // GET|PUT /api/v1/lessons/:id/group-voice
  void GetGroupVoice(web::Context& c) const;
  void PutGroupVoice(web::Context& c) const;
  // ---- Class quizzes (class_quiz.cpp)
  // GET /api/v1/lessons/:id/class-quizzes
  void ListClassQuizzes(web::Context& c) const;
  // GET /api/v1/lessons/:id/class-quizzes/:quizId
  void GetClassQuiz(web::Context& c) const;
  // GET /api/v1/lessons/:id/class-quizzes/:quizId/stats
  void ClassQuizStats(web::Context& c) const;
  // GET /api/v1/lessons/:id/class-quizzes/:quizId/stats/export.csv
  void ExportClassQuizStatsCSV(web::Context& c) const;
  // POST /api/v1/lessons/:id/class-quizzes
  void CreateClassQuiz(web::Context& c) const;
  // PUT /api/v1/lessons/:id/class-quizzes/:quizId
  void UpdateClassQuiz(web::Context& c) const;
  // POST /api/v1/lessons/:id/class-quizzes/:quizId/publish
  void PublishClassQuiz(web::Context& c) const;
  // POST /api/v1/lessons/:id/class-quizzes/:quizId/close
  void CloseClassQuiz(web::Context& c) const;

  // ---- Shared by the lesson endpoints
  // The session of the route's ":id" when it is a running lesson: 404 "not found", 500 "get
  // session failed", else 409 "session is not a running lesson".
  repository::Session RequireRunningLesson(web::Context& c) const;
  // The target seats of a quiz: a copy of the seats of the teaching group when its ID is above 0
  // (throws repository::ClassQuizRefused "teaching group not found" for none in the session), else the
  // requested seats cleaned by NormalizeSeatNos (none when that leaves nothing).
  std::optional<std::vector<std::string>> ResolveClassQuizTargets(
      int64_t session_id, const std::vector<std::string>& requested,
      std::optional<int64_t> teaching_group_id) const;
  // Appends an event to the session's log; a failure is logged and never changes the reply.
  // `payload` null is stored as JSON null.
  void AppendEvent(int64_t session_id, std::string_view type, std::optional<int64_t> actor,
                   const web::ojson& payload) const;
  // The same with the request's signed-in user as actor (none without claims).
  void AppendEventFromRequest(const web::Context& c, int64_t session_id, std::string_view type,
                              const web::ojson& payload) const;
  // The session with "remaining_seconds", and its lesson plan ("lesson_plan",
  // "lesson_plan_current_section") when the plan can be read.
  web::ojson EnrichSessionResponse(const repository::Session& s) const;
  // Pushes "session.end" (ended) or "session.start" to the room and adds "push": {"sent",
  // "online"}.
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
  // The proctor's scope check of a session: the signed-in user proctors the session's room
  // group (or is "admin" or "exam_staff") and the session was not voided by a reopen. Refusals
  // are thrown as the reply (403, 404, 409, 500 with their Chinese texts).
  void RequireProctorSession(const web::Context& c, int64_t session_id) const;
  // "lesson.class_quiz" of the quiz with its action ("publish", "close") to its target seats.
  void PushClassQuiz(web::Context& c, const classquiz::Quiz& quiz, std::string_view action) const;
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

// A stream name from a request body: trimmed; blank gives `fallback`; anything but 1 to 64 ASCII
// letters, digits and "_" throws 400 "invalid stream_name".
std::string CheckedStreamName(std::string_view raw, const std::string& fallback);

// Default titles of kept teacher screen recordings, followed by the local time "HH:MM".
inline constexpr char kTeacherScreenAssetTitle[] = "教师屏幕录播 ";
inline constexpr char kTeacherDemoAssetTitle[] = "教师演示录播 ";
// `prefix` followed by the server's local time of day at `now` as "HH:MM".
std::string LocalClockTitle(std::string_view prefix, std::chrono::system_clock::time_point now);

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
// "seat_nos" is [] when the group has no seats.
web::ojson ToJSON(const repository::TeachingGroup& g);

}  // namespace orvella::lessonhandler
