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

// Seat and teacher streams on the media server (the stream orchestrator).
class MediaOrchestrator {
 public:
  virtual ~MediaOrchestrator() = default;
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
