// The services of other parts of the server that the teacher console's lesson endpoints call,
// each seen through a small interface that the composition root binds to the real service. Any of
// them may be missing (a null pointer in the Handler): an endpoint then skips the step that needs
// it.
//
// Each interface holds exactly the operations the lesson endpoints call; an endpoint that needs
// another operation of the same service adds it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/labhandler/labhandler.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Session;
struct FileDispatchStagedFile;
struct TeachingAsset;
struct SessionRecording;
}  // namespace orvella::repository
namespace orvella::whiteboard {
struct State;
}  // namespace orvella::whiteboard
namespace orvella::questionbankmedia {
struct Body;
}  // namespace orvella::questionbankmedia

namespace orvella::lessonhandler {

// One playable stream of a seat's camera on the media server.
using SeatPreview = labhandler::SeatPreview;

// The stream orchestrator: the session's camera streams on the media server.
class MediaOrchestrator {
 public:
  virtual ~MediaOrchestrator() = default;
  // Brings up the session's streams; throws on failure, what() being the warning's text.
  virtual void OnSessionStart(int64_t session_id) = 0;
  // Tears the session's streams down; failures are the orchestrator's to log.
  virtual void OnSessionEnd(int64_t session_id) = 0;
  // The stream of the teacher's voice in a session: "teacher_voice_<id>", its RTSP publish
  // address ("" without a publish host) and its WebRTC page. Touches no media server.
  struct VoicePublish {
    std::string stream_name;
    std::string rtsp_publish_url;
    std::string webrtc_url;
  };
  virtual VoicePublish TeacherVoicePublishInfo(int64_t session_id) = 0;
  // Has the media server pull `source` under `name`, tracked among the running streams (blank
  // name or source: nothing); throws the media server's failure.
  virtual void TrackEnsureStream(std::string_view name, std::string_view source) = 0;
  // Terminal streams are enabled and always on (streams live outside sessions).
  virtual bool AlwaysOn() = 0;
  // The seat's playable cameras in a session; empty when none or they cannot be read.
  virtual std::vector<SeatPreview> SeatPreviewURLs(int64_t session_id, int64_t seat_id) = 0;

  // ---- The teacher's desktop stream
  // Its name ("teacher_desktop") and RTSP publish address ("" without a publish host).
  struct TeacherPublish {
    std::string stream_name;
    std::string rtsp_publish_url;
  };
  virtual TeacherPublish TeacherPublishInfo() = 0;
  // The public playback and WebRTC pages of a stream ("" while media is switched off).
  struct PreviewURLs {
    std::string playback_url;
    std::string webrtc_url;
  };
  virtual PreviewURLs TeacherPreviewURLs(std::string_view stream_name) = 0;
  // The public MP4 address of a stream ("" while media is switched off).
  virtual std::string PublicStreamMP4URL(std::string_view stream_name) = 0;
  // The media server's RTSP port: the publish host's port, else 18585.
  virtual int Go2RTCRtspPublishPort() = 0;
  // A push slot of that name on the media server, created (or recreated) when missing and
  // waited for; throws the media server's failure.
  virtual void EnsurePushStream(std::string_view stream_name) = 0;
};

// The recorder of the session's seat streams.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // Starts the session's recordings; throws on failure, what() being the warning's text.
  virtual void EnsureSessionRecordings(int64_t session_id) = 0;
  // Finalizes the session's recordings; reports nothing.
  virtual void OnSessionEnd(int64_t session_id) = 0;

  // ---- The teacher's screen recording
  // Recording is switched on (media.recording.enabled).
  virtual bool Enabled() = 0;
  // A teacher screen job of the session runs in this process.
  virtual bool TeacherScreenRecordingActive(int64_t session_id) = 0;
  // The new recording; throws the recorder's refusal or failure, what() being its text.
  virtual repository::SessionRecording StartTeacherScreenRecording(
      int64_t session_id, std::string_view stream_name) = 0;
  // The stopped recording as stored, or none; throws the recorder's failure.
  virtual std::optional<repository::SessionRecording> StopTeacherScreenRecording(
      int64_t session_id) = 0;
};

// What one push to a room reports: terminals whose queue took the message, terminals connected.
struct PushStats {
  int sent = 0;
  int online = 0;
};

// The "review.broadcast" message: keys after "content" are left out when empty or absent.
struct ReviewBroadcastMessage {
  int64_t broadcast_id = 0;
  int64_t session_id = 0;
  std::string title;
  std::string content;
  std::string seat_no;
  std::optional<int64_t> score;
  std::string review_comment;
  std::string image_url;
  std::string video_url;
  std::string video_title;
};

// Pushes to the terminals of a room (the push notifier). Sends never wait for delivery.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // "session.start" / "session.end" to the session's room.
  virtual PushStats SessionStarted(const repository::Session& s) = 0;
  virtual PushStats SessionEnded(const repository::Session& s) = 0;
  // The lesson plan's current section (null when none) to the session's room.
  virtual PushStats LessonPlanSection(const repository::Session& s, const web::ojson& section) = 0;
  // "exam.round_ready" of the room's next pending exam session.
  virtual PushStats ExamRoundReady(int64_t lab_id, const repository::Session& next) = 0;
  // "session.sync" of each running session of the room.
  virtual PushStats SessionSyncToLab(int64_t lab_id) = 0;
  // "session.sync" of the terminal's running session to that terminal; reports nothing.
  virtual void SyncDeviceSession(std::string_view device_id) = 0;
  // The section (null when none) to one terminal, without a session sync; reports nothing.
  virtual void LessonPlanSectionToDevice(std::string_view device_id, const repository::Session& s,
                                         const web::ojson& section) = 0;
  // "device.command" {"command": "end_practice"} to every terminal of the session: "sent" the
  // terminals whose queue took it, "online" the session's terminal rows with a device ID.
  virtual PushStats EndPracticeInSession(int64_t session_id) = 0;
  // "device.file_dispatch" with the payload to one terminal: whether its queue took it.
  virtual bool FileDispatchToDevice(std::string_view device_id, const web::ojson& payload) = 0;
  // "display.layout_updated" with the wall document to the room.
  virtual PushStats DisplayLayoutUpdated(int64_t lab_id, const web::ojson& state) = 0;
  // "exam.explanations_published" {"session_id"} to the room.
  virtual PushStats ExamExplanationsPublished(int64_t lab_id, int64_t session_id) = 0;
  // "lesson.teaching_groups" to the room.
  virtual PushStats LessonTeachingGroups(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.group_discussion" to the payload's "target_seat_nos" when not empty, else the room.
  virtual PushStats LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.group_voice" with the state: an active intercom with a speaker seat to that seat
  // alone, else to the state's target seats, else the room.
  virtual PushStats LessonGroupVoice(int64_t lab_id, const web::ojson& state) = 0;
  // "lesson.class_quiz" to the seats of the payload's "target_seat_nos" (blank entries dropped),
  // else to the room.
  virtual PushStats LessonClassQuiz(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.classroom_practice" to the room.
  virtual PushStats LessonClassroomPractice(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.peer_review" to the room, and to one terminal (false when it did not take it).
  virtual PushStats LessonPeerReview(int64_t lab_id, const web::ojson& payload) = 0;
  virtual bool LessonPeerReviewToDevice(std::string_view device_id, const web::ojson& payload) = 0;
  // "lesson.peer_review_target" to one terminal.
  virtual bool LessonPeerReviewTarget(std::string_view device_id, const web::ojson& payload) = 0;
  // "review.broadcast" to the room.
  virtual PushStats ReviewBroadcast(int64_t lab_id, const ReviewBroadcastMessage& m) = 0;
  // "lesson.hand_raise" to the room.
  virtual PushStats LessonHandRaise(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.flower" to one terminal: whether its queue took it.
  virtual bool LessonFlower(std::string_view device_id, const web::ojson& payload) = 0;
  // "lesson.whiteboard" with the board to its "target_seat_nos" when not empty, else the room.
  virtual PushStats LessonWhiteboard(int64_t lab_id, const whiteboard::State& board) = 0;
  // "lesson.teacher_pointer" with the pointer to the room.
  virtual PushStats LessonTeacherPointer(int64_t lab_id, const web::ojson& state) = 0;
  // "lesson.wall_courseware" with the courseware to the room.
  virtual PushStats LessonWallCourseware(int64_t lab_id, const web::ojson& state) = 0;
  // "lesson.ai_assistant" to one terminal: whether its queue took it.
  virtual bool LessonAiAssistant(std::string_view device_id, const web::ojson& payload) = 0;
  // "device.command" with the payload to one terminal: whether its queue took it (false for an
  // empty device ID).
  virtual bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) = 0;
  // "lesson.live_share" with the share: to its "target_seat_nos" when it is enabled and the list
  // is not empty, else to the room.
  virtual PushStats LessonLiveShare(int64_t lab_id, const web::ojson& share) = 0;
  // "lesson.demo_presenter" to one terminal: whether its queue took it.
  virtual bool LessonDemoPresenter(std::string_view device_id, const web::ojson& payload) = 0;
};

// Reports to the upper node (node synchronisation). Neither reports anything back.
class SyncService {
 public:
  virtual ~SyncService() = default;
  virtual void NotifySessionFinished(int64_t session_id) = 0;
  virtual void NotifyExamExecutionProgress(int64_t exam_task_id, std::string_view milestone) = 0;
};

// The exam timer: the automatic end of timed exams.
class ExamTimer {
 public:
  virtual ~ExamTimer() = default;
  virtual void Schedule(const repository::Session& s) = 0;
  virtual void Cancel(int64_t session_id) = 0;
  // Stops the personal timer of the seat whose session_devices row is `row_id`.
  virtual void CancelSeat(int64_t session_id, int64_t row_id) = 0;
  // The seat was handed in: its personal timer stops, and an exam whose common time is up ends
  // once no seat with a personal timer is still working.
  virtual void OnSeatSubmitted(int64_t session_id, int64_t row_id) = 0;
};

// Lesson plans with their media links (the lesson plan media service).
class LessonPlanMedia {
 public:
  virtual ~LessonPlanMedia() = default;
  // The plan enriched with its media ("sections_resolved"); nullopt when it cannot be read.
  virtual std::optional<web::ojson> Enrich(int64_t lesson_plan_id) = 0;
  // The section at the 1-based order with its play address; nullopt when there is none.
  virtual std::optional<web::ojson> SectionByOrder(int64_t lesson_plan_id, int order) = 0;
};

// An experiment's demonstration videos with their download links (the experiment media service).
class ExperimentMedia {
 public:
  virtual ~ExperimentMedia() = default;
  struct DemoVideo {
    std::string title;
    std::string url;  // "" when the video has no object or it cannot be signed
  };
  // In stored order; throws when the experiment cannot be read.
  virtual std::vector<DemoVideo> DemoVideos(int64_t experiment_id) = 0;
};

// Objects of the lesson sessions' folders in the object store (the lesson media service). An
// empty bucket means "videos".
class LessonMediaService {
 public:
  virtual ~LessonMediaService() = default;
  // Returns when the object exists; throws otherwise (a missing object or any failure).
  virtual void ObjectExists(std::string_view bucket, std::string_view object_key) = 0;
  // A download address valid 30 minutes on the object store's public host; throws when none.
  virtual std::string PresignGet(std::string_view bucket, std::string_view object_key) = 0;

  // ---- Teaching assets. Both throw repository::NotFound for an unknown session and otherwise,
  // for a refusal or a failure, an error whose what() is the reply's text.
  // {"upload_id", "bucket", "object_key", "upload_url", "expires_at"} of a new upload slot.
  virtual web::ojson InitTeachingAssetUpload(int64_t session_id, std::string_view content_type,
                                             std::string_view file_name,
                                             std::string_view title) = 0;
  struct AssetCompletion {
    std::string upload_id;
    std::string object_key;
    std::string content_type;
    std::string file_name;
    int64_t size_bytes = 0;
    std::string title;
  };
  // The uploaded object added to the session's teaching assets; the stored entry.
  virtual repository::TeachingAsset CompleteTeachingAssetUpload(int64_t session_id,
                                                                const AssetCompletion& in) = 0;
};

// Presigned downloads of stored objects (the upload service).
class UploadService {
 public:
  virtual ~UploadService() = default;
  // Throws when no address can be made.
  virtual std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) = 0;
};

// Download URLs of the pictures of question items (the question media service).
class QuestionBankMedia {
 public:
  virtual ~QuestionBankMedia() = default;
  // Sets the URL of every picture of the item body; never fails.
  virtual void EnrichBody(questionbankmedia::Body& body) = 0;
};

}  // namespace orvella::lessonhandler

namespace orvella::lessonhandler {

// Files a teacher sends to the terminals of a lesson (the file dispatch media service). Each
// operation throws repository::NotFound for an unknown session and otherwise, for a refusal or a
// failure of the object store, an error whose what() is the reply's text.
class FileDispatchMedia {
 public:
  virtual ~FileDispatchMedia() = default;
  // {"upload_id", "bucket", "object_key", "upload_url", "expires_at"} of a new upload slot.
  virtual web::ojson InitUpload(int64_t session_id, std::string_view file_name,
                                int64_t size_bytes) = 0;
  struct Completion {
    std::string upload_id;
    std::string object_key;
    std::string content_type;
    std::string file_name;
    int64_t size_bytes = 0;
    std::string md5;
  };
  // The uploaded object staged, with its real size and digests.
  virtual repository::FileDispatchStagedFile CompleteUpload(int64_t session_id,
                                                            std::optional<int64_t> created_by,
                                                            const Completion& in) = 0;
  // The session's teaching assets of those IDs staged (existing rows reused), in request order;
  // unknown or unreadable assets are left out.
  virtual std::vector<repository::FileDispatchStagedFile> ImportTeachingAssets(
      int64_t session_id, const std::vector<std::string>& asset_ids,
      std::optional<int64_t> created_by) = 0;
  // Computes and records the SHA-256 (and real size) of each file that lacks one.
  virtual void EnsureDigests(std::vector<repository::FileDispatchStagedFile>& files) = 0;
  // A presigned download link (2 hours).
  virtual std::string PresignDownload(std::string_view bucket, std::string_view object_key) = 0;
  // Removes the object of a staged file uploaded for its session; a teaching asset's stays.
  virtual void DeleteStagedObject(const repository::FileDispatchStagedFile& staged) = 0;
};

}  // namespace orvella::lessonhandler
