// The services of other parts of the server that terminal endpoints call, each seen through a
// small interface that the composition root binds to the real service. Any of them may be
// missing (a null pointer in the Handler): an endpoint then skips the step that needs it, or
// answers that the service is not available where it has nothing else to do.
//
// Each interface holds the operations the terminal endpoints call; an endpoint that needs
// another operation of the same service adds it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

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
};

// Experiment media with presigned URLs (the experiment media service).
class ExperimentMedia {
 public:
  virtual ~ExperimentMedia() = default;
};

// Lesson-plan sections with their play URLs (the lesson-plan media service).
class LessonPlanMedia {
 public:
  virtual ~LessonPlanMedia() = default;
};

// One playable stream of a seat's camera on the media server.
struct SeatPreview {
  std::string role;
  std::string url;         // public playback address
  std::string webrtc_url;  // public WebRTC page address
  std::string sub_webrtc_url;
  std::string stream_name;
  std::string source_type;
};

// Seat and teacher streams on the media server (the stream orchestrator), with its gateway.
class MediaOrchestrator {
 public:
  virtual ~MediaOrchestrator() = default;

  // ---- Terminal cameras and stream publishing
  // One preview per enabled, valid source of the seat, by role; empty when they cannot be read.
  virtual std::vector<SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) = 0;
  // Brings the media server's streams of the seat in line with its sources; throws on failure.
  virtual void ReconcileSeat(int64_t lab_id, int64_t seat_id) = 0;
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
};

// Terminal uploads: policy and presigned downloads (the upload service).
class UploadService {
 public:
  virtual ~UploadService() = default;
};

// Media URLs inside question content (the question-bank media service).
class QuestionBankMedia {
 public:
  virtual ~QuestionBankMedia() = default;
  virtual web::ojson EnrichStemSegments(const web::ojson& segments) = 0;
  virtual web::ojson EnrichQuestionOptions(const web::ojson& options) = 0;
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

// Personal seat timers of exam sessions (the exam timer).
class ExamTimer {
 public:
  virtual ~ExamTimer() = default;
};

}  // namespace orvella::devicehandler
