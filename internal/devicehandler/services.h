// The services of other parts of the server that terminal endpoints call, each seen through a
// small interface that the composition root binds to the real service. Any of them may be
// missing (a null pointer in the Handler): an endpoint then skips the step that needs it, or
// answers that the service is not available where it has nothing else to do.
//
// Each interface holds the operations the terminal endpoints call; an endpoint that needs
// another operation of the same service adds it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/experimentmedia/service.h"
#include "internal/labhandler/labhandler.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Session;
struct SessionDevice;
}  // namespace orvella::repository

namespace orvella::devicehandler {

// Node synchronisation (the sync service).
class SyncService {
 public:
  virtual ~SyncService() = default;
  // Starts pushing the node's terminal figures upward in the background; returns at once.
  virtual void NotifyDeviceStatsChanged() = 0;
};

// Pushes to terminals over their websocket (the push notifier). Both return whether the message
// was handed to the terminal's open connection.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // {"command": name} as a "device.command" envelope.
  virtual bool SendCommand(std::string_view device_id, std::string_view command) = 0;
  // `payload` as a "device.command" envelope.
  virtual bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) = 0;
  // "lesson.group_discussion" to the payload's "target_seat_nos" of the room when not empty,
  // else the whole room. Sends nothing unless overridden.
  virtual void LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) {
    (void)lab_id;
    (void)payload;
  }
  // "lesson.hand_raise" to the whole room. Sends nothing unless overridden.
  virtual void LessonHandRaise(int64_t lab_id, const web::ojson& payload) {
    (void)lab_id;
    (void)payload;
  }
};

// Experiment media with presigned URLs (the experiment media service).
//
// The active-session payload reads a session's experiment only through it: without the service
// the payload carries no experiment keys.
class ExperimentMedia {
 public:
  virtual ~ExperimentMedia() = default;

  // What a live session's payload carries of its experiment.
  struct DeviceExperiment {
    std::string subject;
    bool eyepiece_enabled = false;
    // "summary", "purpose", "principle", "steps_json", "flow_json", "media_json", "media_urls",
    // "steps_resolved", with media addresses already rewritten for terminals.
    web::ojson keys = web::ojson::object();
    // The experiment's equipment links; empty when it has none or they cannot be read.
    web::ojson equipment = web::ojson::array();
  };
  // nullopt when the experiment cannot be read.
  virtual std::optional<DeviceExperiment> ForDevice(int64_t experiment_id) = 0;
  // The experiment as the current-session reply shows it, with its media addresses rewritten
  // for terminals; nullopt when it cannot be read.
  virtual std::optional<web::ojson> SessionExperiment(int64_t experiment_id) = 0;

  // ---- Terminal catalogue and authoring
  // Whether media can be stored (the service has an object store).
  virtual bool HasStorage() = 0;
  // {"media_urls", "steps_resolved"} of the experiment as the service resolves them (each null
  // when absent), not yet rewritten for terminals.
  virtual web::ojson ResolvedMedia(const repository::Experiment& e) = 0;
  // An upload slot {"upload_id", "bucket", "object_key", "upload_url", "expires_at"}, and the
  // completion, which returns the experiment as written. Both throw the service's errors:
  // repository::NotFound, repository::ExperimentLocked, and experimentmedia::MediaError or
  // experimentmedia::KeyError, whose what() is the refusal's text.
  virtual web::ojson InitUpload(const experimentmedia::InitUpload& in) = 0;
  virtual repository::Experiment CompleteUpload(const experimentmedia::CompleteUpload& in) = 0;
};

// Lesson-plan sections with their play URLs (the lesson-plan media service).
class LessonPlanMedia {
 public:
  virtual ~LessonPlanMedia() = default;
  // Adds "lesson_plan_id", "lesson_plan_name", "lesson_plan_section_order",
  // "lesson_plan_sections" and, when a section has the session's order,
  // "lesson_plan_current_section" when the session's lesson plan can be read; nothing otherwise.
  virtual void AttachActiveSession(web::ojson& payload, const repository::Session& session) = 0;
};

// One playable stream of a seat's camera on the media server.
using SeatPreview = labhandler::SeatPreview;

// Seat and teacher streams on the media server (the stream orchestrator), with its gateway. The
// operations the staff camera endpoints call come from the lab handler's view of it.
//
// Publish targets and camera views are JSON arrays of the orchestrator's records: publish targets
// {"role", "stream_name", "publish_url", "usb_device_key", "pull_url", "source_type"} and camera
// views {"role", "label", "preview_url", "webrtc_url", "status", "submit_mode",
// "upload_required", "source_type"}. Each list is empty when the seat's sources cannot be read.
class MediaOrchestrator : public labhandler::MediaOrchestrator {
 public:
  // ---- Terminal cameras and stream publishing
  // The stream of a seat's camera role in a session ("session_…" or, always on, "lab_…").
  virtual std::string StreamName(int64_t session_id, int64_t seat_id, std::string_view role) = 0;
  // The teacher desktop stream: its name ("teacher_desktop") and RTSP publish URL ("" without a
  // publish host).
  struct TeacherPublish {
    std::string stream_name;
    std::string rtsp_publish_url;
  };
  virtual TeacherPublish TeacherPublishInfo() = 0;
  // Public playback and WebRTC page addresses of a stream.
  struct PreviewURLs {
    std::string playback_url;
    std::string webrtc_url;
  };
  virtual PreviewURLs TeacherPreviewURLs(std::string_view stream_name) = 0;
  // The media gateway's push slot for a stream, created when missing; throws on failure.
  virtual void EnsurePushStream(std::string_view stream_name) = 0;
  // The stream's public MP4 address; "" while the gateway is off or for an empty name.
  virtual std::string PublicStreamMP4URL(std::string_view stream_name) = 0;

  // ---- Active-session payload
  // The seat's playable sources in a session.
  virtual std::vector<SeatPreview> SeatPreviewURLs(int64_t session_id, int64_t seat_id) = 0;
  // Where the seat's terminal-owned sources publish: in the room, and in a session.
  virtual web::ojson StreamPublishTargetsForSeat(int64_t lab_id, int64_t seat_id) = 0;
  virtual web::ojson StreamPublishTargets(int64_t session_id, int64_t seat_id) = 0;

  struct SeatCameras {
    web::ojson views = web::ojson::array();
    bool complete = false;
  };
  // The seat's camera views for the experiment's camera roles. Throws when the experiment, the
  // seat's readiness or its sources cannot be read.
  virtual SeatCameras BuildSeatCameras(int64_t session_id, int64_t seat_id,
                                       int64_t experiment_id) = 0;
};

// Terminal uploads: policy and presigned downloads (the upload service).
//
// Without the service terminals get the default policy (UploadService::DefaultPolicy).
class UploadService {
 public:
  virtual ~UploadService() = default;
  // {"max_concurrent", "global_max_concurrent", "priority_roles"} from the service's settings,
  // with "priority_seat_nos" and "upload_allowed" when the session has upload priority seats.
  // Cannot fail.
  virtual web::ojson UploadPolicyForSession(int64_t session_id, std::string_view seat_no) = 0;
  // The policy without a session, from the service's settings.
  virtual web::ojson Policy() = 0;
  // A presigned download URL (30 minutes) of a stored object; throws when none can be made.
  virtual std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) = 0;

  // The policy of the default settings: 2 uploads per terminal, 8 in all, and the roles
  // "answer_card", "video_microscope" and "video_main" first.
  static web::ojson DefaultPolicy() {
    return web::ojson{{"max_concurrent", 2},
                      {"global_max_concurrent", 8},
                      {"priority_roles", {"answer_card", "video_microscope", "video_main"}}};
  }
};

// Media URLs inside question content (the question-bank media service).
class QuestionBankMedia {
 public:
  virtual ~QuestionBankMedia() = default;
  // A stored item body in the body format with a fresh download URL on every asset ("{}" for an
  // empty or unreadable body).
  virtual web::ojson EnrichBody(std::string_view body_json) = 0;
};

// The exam paper of a seat (exam planning): the verified candidate's drawn paper, else the paper
// of the candidate seated at the session's seat, else the session's paper. Throws when the
// session cannot be read.
class ExamPaperResolver {
 public:
  virtual ~ExamPaperResolver() = default;
  virtual std::optional<int64_t> ResolveExamQuestionBankForDevice(
      int64_t session_id, const repository::SessionDevice& row) = 0;
};

// Photos of exam candidates (the candidate media service).
class CandidateMedia {
 public:
  virtual ~CandidateMedia() = default;
  // A presigned download URL of the object; "" when the key is empty or no URL can be made.
  virtual std::string ResolveURL(std::string_view object_key) = 0;
};

// Recordings of seat streams (the recorder).
class Recorder {
 public:
  virtual ~Recorder() = default;
  // Starts recording a seat's stream of one camera role in a session; throws when it cannot.
  virtual void StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                                      std::string_view stream_name) = 0;
};

// Learning evidence of the students at a terminal (learning analytics).
class LearningRecorder {
 public:
  virtual ~LearningRecorder() = default;
  // After a submitted class quiz: evidence for the terminal's verified student; reports nothing.
  virtual void RecordLearningFromClassQuiz(int64_t session_id, int64_t quiz_id,
                                           std::string_view device_id,
                                           std::string_view quiz_title) = 0;
};

// Personal seat timers of exam sessions (the exam timer).
class ExamTimer {
 public:
  virtual ~ExamTimer() = default;
  // Arms (or re-arms) the seat's timer from the row's start time and the session's duration.
  virtual void ScheduleSeat(const repository::Session& session,
                            const repository::SessionDevice& row) = 0;
};

}  // namespace orvella::devicehandler
