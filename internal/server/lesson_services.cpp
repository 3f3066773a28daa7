/*
 * Carries the lesson handler's calls to the services that do the work, through one thin adapter
 * per interface. The adapters keep only references, so state that lasts between calls lives in the
 * services behind them. Arguments go down unchanged or repacked, and results come back as the
 * handler's structs, repository records, JSON or plain values. Nothing here catches an exception,
 * so a failure in a service reaches the handler as it was thrown.
 */
#include "internal/server/lesson_services.h"

#include "internal/experimentmedia/service.h"
#include "internal/filedispatchmedia/service.h"
#include "internal/lessonmedia/service.h"
#include "internal/media/orchestrator.h"
#include "internal/server/media_services.h"
#include "internal/push/notifier.h"
#include "internal/questionbankmedia/service.h"
#include "internal/recorder/recorder.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/upload/service.h"
#include "pkg/whiteboard/whiteboard.h"
#include "pkg/text/text.h"

namespace orvella::server {

namespace {
// Turns the notifier's counts into the handler's type for the pushes that report them. The values
// are matched by position, sent first and online second: sent 3 and online 5 give {3, 5}. Swapping
// them could still compile and would report wrong numbers.
lessonhandler::PushStats Stats(const push::SendCounts& c) { return {c.sent, c.online}; }
}  // namespace

std::string LessonPresigner::PresignedGetURL(std::string_view bucket, std::string_view object_key) {
  // A string_view does not convert to std::string implicitly, so both names are copied explicitly;
  // the copies live until the call has returned.
  return upload_.PresignedGetURL(std::string(bucket), std::string(object_key));
}

lessonhandler::PushStats LessonNotifier::SessionStarted(const repository::Session& s) {
  return Stats(push_.SessionStarted(s));
}
lessonhandler::PushStats LessonNotifier::SessionEnded(const repository::Session& s) {
  return Stats(push_.SessionEnded(s));
}
lessonhandler::PushStats LessonNotifier::LessonPlanSection(const repository::Session& s,
                                                           const web::ojson& section) {
  return Stats(push_.LessonPlanSection(s, section));
}
lessonhandler::PushStats LessonNotifier::ExamRoundReady(int64_t lab_id,
                                                        const repository::Session& next) {
  return Stats(push_.ExamRoundReady(lab_id, next));
}
lessonhandler::PushStats LessonNotifier::SessionSyncToLab(int64_t lab_id) {
  return Stats(push_.SessionSyncToLab(lab_id));
}

void LessonNotifier::SyncDeviceSession(std::string_view device_id) {
  push_.SyncDeviceSession(device_id);
}
void LessonNotifier::LessonPlanSectionToDevice(std::string_view device_id,
                                               const repository::Session& s,
                                               const web::ojson& section) {
  push_.LessonPlanSectionToDevice(device_id, s, section);
}
lessonhandler::PushStats LessonNotifier::EndPracticeInSession(int64_t session_id) {
  return Stats(push_.EndPracticeInSession(session_id));
}
lessonhandler::PushStats LessonNotifier::LessonClassQuiz(int64_t lab_id,
                                                         const web::ojson& payload) {
  return Stats(push_.LessonClassQuiz(lab_id, payload));
}

lessonhandler::PushStats LessonNotifier::LessonClassroomPractice(int64_t lab_id,
                                                                 const web::ojson& payload) {
  return Stats(push_.LessonClassroomPractice(lab_id, payload));
}

bool LessonNotifier::FileDispatchToDevice(std::string_view device_id,
                                          const web::ojson& payload) {
  return push_.FileDispatchToDevice(device_id, payload);
}

lessonhandler::PushStats LessonNotifier::DisplayLayoutUpdated(int64_t lab_id,
                                                              const web::ojson& state) {
  return Stats(push_.DisplayLayoutUpdated(lab_id, state));
}

lessonhandler::PushStats LessonNotifier::ExamExplanationsPublished(int64_t lab_id,
                                                                   int64_t session_id) {
  return Stats(push_.ExamExplanationsPublished(lab_id, session_id));
}

void LessonQuestionMedia::EnrichBody(questionbankmedia::Body& body) { media_.EnrichBody(body); }
lessonhandler::PushStats LessonNotifier::LessonTeachingGroups(int64_t lab_id,
                                                              const web::ojson& payload) {
  return Stats(push_.LessonTeachingGroups(lab_id, payload));
}

lessonhandler::PushStats LessonNotifier::LessonGroupDiscussion(int64_t lab_id,
                                                               const web::ojson& payload) {
  return Stats(push_.LessonGroupDiscussion(lab_id, payload));
}

lessonhandler::PushStats LessonNotifier::LessonGroupVoice(int64_t lab_id, const web::ojson& state) {
  return Stats(push_.LessonGroupVoice(lab_id, state));
}

lessonhandler::MediaOrchestrator::VoicePublish LessonMedia::TeacherVoicePublishInfo(
    int64_t session_id) {
  // The same PublishInfo type describes the voice stream and the desktop stream. Here the WebRTC
  // address is kept, while TeacherPublishInfo leaves it out.
  media::Orchestrator::PublishInfo p = orchestrator_.TeacherVoicePublishInfo(session_id);
  return {p.stream_name, p.publish_url, p.webrtc_url};
}

void LessonMedia::TrackEnsureStream(std::string_view name, std::string_view source) {
  // The limit is fixed when the call is made: a call at second 100 gets a check that is false
  // before second 115 and true from then on. The steady clock keeps a change of the system time
  // from moving it. The check interrupts nothing by itself; it only answers when asked.
  orchestrator_.EnsureTerminalStream(name, source,
                                     Until(std::chrono::steady_clock::now() + std::chrono::seconds(15)));
}

lessonhandler::MediaOrchestrator::PreviewURLs LessonMedia::TeacherPreviewURLs(
    std::string_view stream_name) {
  // The orchestrator answers with the SeatPreview type it also uses for seats. Only the two
  // addresses are handed on; role, sub-stream address, stream name and source type stop here.
  const media::SeatPreview p = orchestrator_.TeacherPreviewURLs(stream_name);
  return {p.url, p.webrtc_url};
}

std::string LessonMedia::PublicStreamMP4URL(std::string_view stream_name) {
  return orchestrator_.PublicStreamMP4URL(stream_name);
}

void LessonMedia::EnsurePushStream(std::string_view stream_name) {
  orchestrator_.EnsureTeacherPushStream(
      stream_name, Until(std::chrono::steady_clock::now() + std::chrono::seconds(15)));
}

void LessonMediaObjects::ObjectExists(std::string_view bucket, std::string_view object_key) {
  service_.ObjectExists(bucket, object_key);
}

std::string LessonMediaObjects::PresignGet(std::string_view bucket, std::string_view object_key) {
  return service_.PresignGet(bucket, object_key);
}

web::ojson LessonMediaObjects::InitTeachingAssetUpload(int64_t session_id,
                                                       std::string_view content_type,
                                                       std::string_view file_name,
                                                       std::string_view title) {
  // The braces fill the service's request by position: content type, file name, title. All three
  // are strings, so a changed order would still compile and send each value under the wrong name.
  const lessonmedia::InitResponse r = service_.InitUpload(
      session_id, {std::string(content_type), std::string(file_name), std::string(title)});
  // The handler sees these keys, not InitResponse, so renaming one changes what it receives. The
  // expiry goes out as RFC 3339 text. LessonDispatchMedia::InitUpload builds the same five keys,
  // so a change here probably belongs there too.
  return web::ojson{{"upload_id", r.upload_id},
                    {"bucket", r.bucket},
                    {"object_key", r.object_key},
                    {"upload_url", r.upload_url},
                    {"expires_at", text::FormatRFC3339(r.expires_at)}};
}

repository::TeachingAsset LessonMediaObjects::CompleteTeachingAssetUpload(
    int64_t session_id, const AssetCompletion& in) {
  // Filled by position again, with size_bytes between the file name and the title. The leading
  // upload_id and object_key have the names of two values in the reply of InitTeachingAssetUpload,
  // which tie a completion to its init.
  return service_.CompleteUpload(session_id, {in.upload_id, in.object_key, in.content_type,
                                              in.file_name, in.size_bytes, in.title});
}

lessonhandler::PushStats LessonNotifier::LessonPeerReview(int64_t lab_id,
                                                          const web::ojson& payload) {
  return Stats(push_.LessonPeerReview(lab_id, payload));
}
bool LessonNotifier::LessonPeerReviewToDevice(std::string_view device_id,
                                              const web::ojson& payload) {
  return push_.LessonPeerReviewToDevice(device_id, payload);
}
bool LessonNotifier::LessonPeerReviewTarget(std::string_view device_id,
                                            const web::ojson& payload) {
  return push_.LessonPeerReviewTarget(device_id, payload);
}
lessonhandler::PushStats LessonNotifier::ReviewBroadcast(
    int64_t lab_id, const lessonhandler::ReviewBroadcastMessage& m) {
  // Copied field by field, so a field added to ReviewBroadcastMessage does not reach the notifier
  // until it is copied here too.
  push::ReviewBroadcastPayload p;
  p.broadcast_id = m.broadcast_id;
  p.session_id = m.session_id;
  p.title = m.title;
  p.content = m.content;
  p.seat_no = m.seat_no;
  // Only a score that is present is written, since reading an empty optional is undefined; without
  // one, p.score keeps its initial value. The cast to int cuts off any fraction, so 87.5 would go
  // out as 87.
  if (m.score) p.score = static_cast<int>(*m.score);
  p.review_comment = m.review_comment;
  p.image_url = m.image_url;
  p.video_url = m.video_url;
  p.video_title = m.video_title;
  return Stats(push_.ReviewBroadcast(lab_id, p));
}

lessonhandler::PushStats LessonNotifier::LessonHandRaise(int64_t lab_id,
                                                         const web::ojson& payload) {
  return Stats(push_.LessonHandRaise(lab_id, payload));
}
bool LessonNotifier::LessonFlower(std::string_view device_id, const web::ojson& payload) {
  return push_.LessonFlower(device_id, payload);
}
lessonhandler::PushStats LessonNotifier::LessonLiveShare(int64_t lab_id, const web::ojson& share) {
  return Stats(push_.LessonLiveShare(lab_id, share));
}
bool LessonNotifier::LessonDemoPresenter(std::string_view device_id, const web::ojson& payload) {
  return push_.LessonDemoPresenter(device_id, payload);
}

void LessonMedia::OnSessionStart(int64_t session_id) { orchestrator_.OnSessionStart(session_id); }
void LessonMedia::OnSessionEnd(int64_t session_id) { orchestrator_.OnSessionEnd(session_id); }
bool LessonMedia::AlwaysOn() { return orchestrator_.AlwaysOn(); }

std::vector<lessonhandler::SeatPreview> LessonMedia::SeatPreviewURLs(int64_t session_id,
                                                                     int64_t seat_id) {
  std::vector<lessonhandler::SeatPreview> out;
  for (const auto& p : orchestrator_.SeatPreviewURLs(session_id, seat_id)) {
    // One entry out for each entry in, in the same order, and an empty vector when there are no
    // previews. ToLab in media_services.cpp lists the same six values for the lab handler's
    // struct, so a new preview field must be added in both places to reach both handlers.
    out.push_back({p.role, p.url, p.webrtc_url, p.sub_webrtc_url, p.stream_name, p.source_type});
  }
  return out;
}

void LessonRecorder::EnsureSessionRecordings(int64_t session_id) {
  recorder_.EnsureSessionRecordings(session_id);
}
void LessonRecorder::OnSessionEnd(int64_t session_id) { recorder_.OnSessionEnd(session_id); }

web::ojson LessonDispatchMedia::InitUpload(int64_t session_id, std::string_view file_name,
                                           int64_t size_bytes) {
  // Unlike a teaching asset's init, this one states the file's size up front and no content type;
  // the type arrives with CompleteUpload.
  const filedispatchmedia::InitResponse r = s_.InitUpload(session_id, file_name, size_bytes);
  return web::ojson{{"upload_id", r.upload_id},
                    {"bucket", r.bucket},
                    {"object_key", r.object_key},
                    {"upload_url", r.upload_url},
                    {"expires_at", text::FormatRFC3339(r.expires_at)}};
}
repository::FileDispatchStagedFile LessonDispatchMedia::CompleteUpload(
    int64_t session_id, std::optional<int64_t> created_by, const Completion& in) {
  // The completion is filled by position and ends with md5, where a teaching asset's ends with the
  // title. The two lists look alike up to size_bytes, so one can't simply be copied over the
  // other.
  return s_.CompleteUpload(session_id, created_by,
                           {in.upload_id, in.object_key, in.content_type, in.file_name,
                            in.size_bytes, in.md5});
}
std::vector<repository::FileDispatchStagedFile> LessonDispatchMedia::ImportTeachingAssets(
    int64_t session_id, const std::vector<std::string>& asset_ids,
    std::optional<int64_t> created_by) {
  return s_.ImportTeachingAssets(session_id, asset_ids, created_by);
}
void LessonDispatchMedia::EnsureDigests(std::vector<repository::FileDispatchStagedFile>& files) {
  s_.EnsureDigests(files);
}
std::string LessonDispatchMedia::PresignDownload(std::string_view bucket,
                                                 std::string_view object_key) {
  return s_.PresignDownload(bucket, object_key);
}
void LessonDispatchMedia::DeleteStagedObject(const repository::FileDispatchStagedFile& staged) {
  s_.DeleteStagedObject(staged);
}

lessonhandler::MediaOrchestrator::TeacherPublish LessonMedia::TeacherPublishInfo() {
  // Asks for the desktop stream and keeps its name and publish address.
  // MediaServices::TeacherPublishInfo makes the same call for the terminal handler, so both report
  // the same stream.
  const media::Orchestrator::PublishInfo info = orchestrator_.TeacherDesktopPublishInfo();
  return {info.stream_name, info.publish_url};
}
int LessonMedia::Go2RTCRtspPublishPort() { return orchestrator_.Go2RTCRtspPublishPort(); }

bool LessonRecorder::Enabled() { return recorder_.Enabled(); }
bool LessonRecorder::TeacherScreenRecordingActive(int64_t session_id) {
  return recorder_.TeacherScreenRecordingActive(session_id);
}
repository::SessionRecording LessonRecorder::StartTeacherScreenRecording(
    int64_t session_id, std::string_view stream_name) {
  return recorder_.StartTeacherScreenRecording(session_id, stream_name);
}
std::optional<repository::SessionRecording> LessonRecorder::StopTeacherScreenRecording(
    int64_t session_id) {
  return recorder_.StopTeacherScreenRecording(session_id);
}

lessonhandler::PushStats LessonNotifier::LessonWhiteboard(int64_t lab_id,
                                                          const whiteboard::State& board) {
  push::WhiteboardState w;
  w.session_id = board.session_id;
  w.active = board.active;
  // Set to an array before the loop, so a board with no strokes goes out as [] and not as whatever
  // the field held before. The loop then adds the strokes in the board's order.
  w.strokes = web::ojson::array();
  for (const auto& s : board.strokes) w.strokes.push_back(whiteboard::ToJSON(s));
  w.updated_at = board.updated_at;
  w.teaching_group_id = board.teaching_group_id;
  w.teaching_group_name = board.teaching_group_name;
  w.target_seat_nos = board.target_seat_nos;
  return Stats(push_.LessonWhiteboard(lab_id, w));
}
lessonhandler::PushStats LessonNotifier::LessonTeacherPointer(int64_t lab_id,
                                                              const web::ojson& state) {
  return Stats(push_.LessonTeacherPointer(lab_id, state));
}
lessonhandler::PushStats LessonNotifier::LessonWallCourseware(int64_t lab_id,
                                                              const web::ojson& state) {
  return Stats(push_.LessonWallCourseware(lab_id, state));
}
bool LessonNotifier::LessonAiAssistant(std::string_view device_id, const web::ojson& payload) {
  return push_.LessonAiAssistant(device_id, payload);
}
bool LessonNotifier::SendDeviceCommand(std::string_view device_id, const web::ojson& payload) {
  return push_.SendDeviceCommand(device_id, payload);
}

std::vector<lessonhandler::ExperimentMedia::DemoVideo> LessonExperimentMedia::DemoVideos(
    int64_t experiment_id) {
  // The experiment is read and enriched again on each call. An exception from either step reaches
  // the caller, whereas LessonPlanMediaAdapter turns NotFound into an empty result.
  const experimentmedia::EnrichedExperiment e =
      media_.Enrich(repository::GetExperiment(store_, experiment_id));
  std::vector<DemoVideo> out;
  // Has to come before the loop, which dereferences media_urls. The caller gets an empty list
  // here, just as for an experiment whose demo_videos is empty.
  if (!e.media_urls) return out;
  // The title comes from the video record inside the entry, the URL from the entry around it. Two
  // entries give two results in the same order.
  for (const auto& v : e.media_urls->demo_videos) out.push_back({v.video.title, v.url});
  return out;
}

}  // namespace orvella::server
