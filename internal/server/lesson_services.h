// The lesson handler's services (lessonhandler/services.h) bound to the real ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/lessonhandler/services.h"

namespace orvella::upload {
// Forward declarations are enough here because the adapters hold the services by reference; the
// .cpp includes the full definitions. An inline method in this header that called into a service
// would need the service's own header.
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
namespace orvella::filedispatchmedia {
class Service;
}
namespace orvella::questionbankmedia {
class Service;
}
namespace orvella::lessonmedia {
class Service;
}
namespace orvella::experimentmedia {
class Service;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::server {

// Presigned downloads of stored objects: the upload service's.
class LessonPresigner : public lessonhandler::UploadService {
 public:
  explicit LessonPresigner(const upload::Service& upload) : upload_(upload) {}
  std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) override;

 private:
  // Borrowed, not owned: the upload service must outlive this adapter. The same holds for the
  // reference members of the other adapters below.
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
  // This call and LessonPlanSectionToDevice return nothing, so the caller gets neither counts nor
  // a flag for the one terminal.
  void SyncDeviceSession(std::string_view device_id) override;
  void LessonPlanSectionToDevice(std::string_view device_id, const repository::Session& s,
                                 const web::ojson& section) override;
  lessonhandler::PushStats EndPracticeInSession(int64_t session_id) override;
  // A push to a single device that answers with a bool in place of counts; the notifier's value is
  // passed on unchanged.
  bool FileDispatchToDevice(std::string_view device_id, const web::ojson& payload) override;
  lessonhandler::PushStats DisplayLayoutUpdated(int64_t lab_id, const web::ojson& state) override;
  lessonhandler::PushStats ExamExplanationsPublished(int64_t lab_id, int64_t session_id) override;
  lessonhandler::PushStats LessonTeachingGroups(int64_t lab_id, const web::ojson& payload) override;
  lessonhandler::PushStats LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) override;
  lessonhandler::PushStats LessonGroupVoice(int64_t lab_id, const web::ojson& state) override;
  lessonhandler::PushStats LessonClassQuiz(int64_t lab_id, const web::ojson& payload) override;
  lessonhandler::PushStats LessonClassroomPractice(int64_t lab_id,
                                                   const web::ojson& payload) override;
  lessonhandler::PushStats LessonPeerReview(int64_t lab_id, const web::ojson& payload) override;
  bool LessonPeerReviewToDevice(std::string_view device_id, const web::ojson& payload) override;
  bool LessonPeerReviewTarget(std::string_view device_id, const web::ojson& payload) override;
  lessonhandler::PushStats ReviewBroadcast(int64_t lab_id,
                                           const lessonhandler::ReviewBroadcastMessage& m) override;
  lessonhandler::PushStats LessonHandRaise(int64_t lab_id, const web::ojson& payload) override;
  bool LessonFlower(std::string_view device_id, const web::ojson& payload) override;
  // Takes the board itself instead of ready JSON, so the strokes are turned into JSON on the way
  // to the notifier.
  lessonhandler::PushStats LessonWhiteboard(int64_t lab_id,
                                            const whiteboard::State& board) override;
  lessonhandler::PushStats LessonTeacherPointer(int64_t lab_id, const web::ojson& state) override;
  lessonhandler::PushStats LessonWallCourseware(int64_t lab_id, const web::ojson& state) override;
  bool LessonAiAssistant(std::string_view device_id, const web::ojson& payload) override;
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override;
  lessonhandler::PushStats LessonLiveShare(int64_t lab_id, const web::ojson& share) override;
  bool LessonDemoPresenter(std::string_view device_id, const web::ojson& payload) override;

 private:
  // The only state of the class: no push is queued, retried or remembered here, so calling a
  // method twice asks the notifier twice.
  push::Notifier& push_;
};

// The session's streams: the stream orchestrator's.
class LessonMedia : public lessonhandler::MediaOrchestrator {
 public:
  explicit LessonMedia(media::Orchestrator& orchestrator) : orchestrator_(orchestrator) {}
  void OnSessionStart(int64_t session_id) override;
  // Reaches the stream orchestrator only. LessonRecorder has an OnSessionEnd of its own and
  // neither calls the other, so telling both the streams and the recordings takes both calls.
  void OnSessionEnd(int64_t session_id) override;
  // Asked of the orchestrator on each call, not kept from construction.
  bool AlwaysOn() override;
  std::vector<lessonhandler::SeatPreview> SeatPreviewURLs(int64_t session_id,
                                                          int64_t seat_id) override;
  // Gives the stream name, publish address and WebRTC address for one session; TeacherPublishInfo
  // takes no session and returns no WebRTC address.
  VoicePublish TeacherVoicePublishInfo(int64_t session_id) override;
  void TrackEnsureStream(std::string_view name, std::string_view source) override;
  TeacherPublish TeacherPublishInfo() override;
  int Go2RTCRtspPublishPort() override;
  PreviewURLs TeacherPreviewURLs(std::string_view stream_name) override;
  std::string PublicStreamMP4URL(std::string_view stream_name) override;
  // Ensures the teacher's stream under a 15-second limit, while the method of this name in
  // MediaServices asks for a seat's stream and passes no limit. The two can't stand in for each
  // other.
  void EnsurePushStream(std::string_view stream_name) override;

 private:
  media::Orchestrator& orchestrator_;
};

// Objects of the sessions' folders: the lesson media service's.
class LessonMediaObjects : public lessonhandler::LessonMediaService {
 public:
  explicit LessonMediaObjects(const lessonmedia::Service& service) : service_(service) {}
  // Has no return value, so only an exception passing through can tell the caller that the check
  // failed.
  void ObjectExists(std::string_view bucket, std::string_view object_key) override;
  std::string PresignGet(std::string_view bucket, std::string_view object_key) override;
  // First of two calls: the reply carries an upload_id and object_key along with the upload_url,
  // and CompleteTeachingAssetUpload takes an upload_id and object_key in its turn.
  web::ojson InitTeachingAssetUpload(int64_t session_id, std::string_view content_type,
                                     std::string_view file_name, std::string_view title) override;
  repository::TeachingAsset CompleteTeachingAssetUpload(int64_t session_id,
                                                        const AssetCompletion& in) override;

 private:
  // Const, so the adapter can call only the service's const methods; a call that changes the
  // service would need this type and the constructor changed too.
  const lessonmedia::Service& service_;
};

// The session's recordings: the recorder's.
class LessonRecorder : public lessonhandler::Recorder {
 public:
  explicit LessonRecorder(recorder::Recorder& recorder) : recorder_(recorder) {}
  void EnsureSessionRecordings(int64_t session_id) override;
  void OnSessionEnd(int64_t session_id) override;
  bool Enabled() override;
  bool TeacherScreenRecordingActive(int64_t session_id) override;
  repository::SessionRecording StartTeacherScreenRecording(int64_t session_id,
                                                           std::string_view stream_name) override;
  // Empty when the recorder returns no recording, so check the result before using it.
  std::optional<repository::SessionRecording> StopTeacherScreenRecording(
      int64_t session_id) override;

 private:
  recorder::Recorder& recorder_;
};

// Files sent to a lesson's terminals: the file dispatch media service's.
class LessonDispatchMedia : public lessonhandler::FileDispatchMedia {
 public:
  explicit LessonDispatchMedia(const filedispatchmedia::Service& s) : s_(s) {}
  web::ojson InitUpload(int64_t session_id, std::string_view file_name,
                        int64_t size_bytes) override;
  // An empty created_by is passed on as empty, not replaced by an ID such as 0.
  repository::FileDispatchStagedFile CompleteUpload(int64_t session_id,
                                                    std::optional<int64_t> created_by,
                                                    const Completion& in) override;
  // Takes teaching assets by ID for one session and returns staged files, the same type that
  // CompleteUpload gives for an uploaded file.
  std::vector<repository::FileDispatchStagedFile> ImportTeachingAssets(
      int64_t session_id, const std::vector<std::string>& asset_ids,
      std::optional<int64_t> created_by) override;
  // The service gets the caller's own vector and not a copy, so whatever it changes in the files
  // is visible after the call.
  void EnsureDigests(std::vector<repository::FileDispatchStagedFile>& files) override;
  std::string PresignDownload(std::string_view bucket, std::string_view object_key) override;
  void DeleteStagedObject(const repository::FileDispatchStagedFile& staged) override;

 private:
  const filedispatchmedia::Service& s_;
};

// Download URLs of question item pictures: the question media service's.
class LessonQuestionMedia : public lessonhandler::QuestionBankMedia {
 public:
  explicit LessonQuestionMedia(const questionbankmedia::Service& media) : media_(media) {}
  // The body is both input and output: nothing is returned, and the service works on the caller's
  // object.
  void EnrichBody(questionbankmedia::Body& body) override;

 private:
  const questionbankmedia::Service& media_;
};

// An experiment's demonstration videos: the experiment read and resolved by the experiment media
// service.
class LessonExperimentMedia : public lessonhandler::ExperimentMedia {
 public:
  LessonExperimentMedia(repository::Store& store, const experimentmedia::Service& media)
      : store_(store), media_(media) {}
  std::vector<DemoVideo> DemoVideos(int64_t experiment_id) override;

 private:
  // Not const, unlike the media service. DemoVideos reads through it on each call and keeps no
  // experiment, so the adapter itself never holds an outdated one.
  repository::Store& store_;
  const experimentmedia::Service& media_;
};

}  // namespace orvella::server
