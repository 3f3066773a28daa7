// The lesson handler's services (lessonhandler/services.h) bound to the real ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/lessonhandler/services.h"

namespace orvella::upload {
class Service;
}
namespace orvella::push {
class Notifier;
}
namespace orvella::media {
class Orchestrator;
}
namespace orvella::recorder {
class Recorder;
}

namespace orvella::server {

// Presigned downloads of stored objects: the upload service's.
class LessonPresigner : public lessonhandler::UploadService {
 public:
  explicit LessonPresigner(const upload::Service& upload) : upload_(upload) {}
  std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) override;

 private:
  const upload::Service& upload_;
};

// Pushes to the room's terminals: the push notifier's.
class LessonNotifier : public lessonhandler::Notifier {
 public:
  explicit LessonNotifier(push::Notifier& push) : push_(push) {}
  lessonhandler::PushStats SessionStarted(const repository::Session& s) override;
  lessonhandler::PushStats SessionEnded(const repository::Session& s) override;
  lessonhandler::PushStats LessonPlanSection(const repository::Session& s,
                                             const web::ojson& section) override;
  lessonhandler::PushStats ExamRoundReady(int64_t lab_id, const repository::Session& next) override;
  lessonhandler::PushStats SessionSyncToLab(int64_t lab_id) override;
  void SyncDeviceSession(std::string_view device_id) override;
  void LessonPlanSectionToDevice(std::string_view device_id, const repository::Session& s,
                                 const web::ojson& section) override;
  lessonhandler::PushStats EndPracticeInSession(int64_t session_id) override;
  lessonhandler::PushStats LessonPeerReview(int64_t lab_id, const web::ojson& payload) override;
  bool LessonPeerReviewToDevice(std::string_view device_id, const web::ojson& payload) override;
  bool LessonPeerReviewTarget(std::string_view device_id, const web::ojson& payload) override;
  lessonhandler::PushStats ReviewBroadcast(int64_t lab_id,
                                           const lessonhandler::ReviewBroadcastMessage& m) override;

 private:
  push::Notifier& push_;
};

// The session's streams: the stream orchestrator's.
class LessonMedia : public lessonhandler::MediaOrchestrator {
 public:
  explicit LessonMedia(media::Orchestrator& orchestrator) : orchestrator_(orchestrator) {}
  void OnSessionStart(int64_t session_id) override;
  void OnSessionEnd(int64_t session_id) override;
  bool AlwaysOn() override;
  std::vector<lessonhandler::SeatPreview> SeatPreviewURLs(int64_t session_id,
                                                          int64_t seat_id) override;

 private:
  media::Orchestrator& orchestrator_;
};

// The session's recordings: the recorder's.
class LessonRecorder : public lessonhandler::Recorder {
 public:
  explicit LessonRecorder(recorder::Recorder& recorder) : recorder_(recorder) {}
  void EnsureSessionRecordings(int64_t session_id) override;
  void OnSessionEnd(int64_t session_id) override;

 private:
  recorder::Recorder& recorder_;
};

}  // namespace orvella::server
