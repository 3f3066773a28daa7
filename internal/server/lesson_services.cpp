#include "internal/server/lesson_services.h"

#include "internal/media/orchestrator.h"
#include "internal/push/notifier.h"
#include "internal/recorder/recorder.h"
#include "internal/upload/service.h"

namespace orvella::server {

namespace {
lessonhandler::PushStats Stats(const push::SendCounts& c) { return {c.sent, c.online}; }
}  // namespace

std::string LessonPresigner::PresignedGetURL(std::string_view bucket, std::string_view object_key) {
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
  push::ReviewBroadcastPayload p;
  p.broadcast_id = m.broadcast_id;
  p.session_id = m.session_id;
  p.title = m.title;
  p.content = m.content;
  p.seat_no = m.seat_no;
  if (m.score) p.score = static_cast<int>(*m.score);
  p.review_comment = m.review_comment;
  p.image_url = m.image_url;
  p.video_url = m.video_url;
  p.video_title = m.video_title;
  return Stats(push_.ReviewBroadcast(lab_id, p));
}

void LessonMedia::OnSessionStart(int64_t session_id) { orchestrator_.OnSessionStart(session_id); }
void LessonMedia::OnSessionEnd(int64_t session_id) { orchestrator_.OnSessionEnd(session_id); }
bool LessonMedia::AlwaysOn() { return orchestrator_.AlwaysOn(); }

std::vector<lessonhandler::SeatPreview> LessonMedia::SeatPreviewURLs(int64_t session_id,
                                                                     int64_t seat_id) {
  std::vector<lessonhandler::SeatPreview> out;
  for (const auto& p : orchestrator_.SeatPreviewURLs(session_id, seat_id)) {
    out.push_back({p.role, p.url, p.webrtc_url, p.sub_webrtc_url, p.stream_name, p.source_type});
  }
  return out;
}

void LessonRecorder::EnsureSessionRecordings(int64_t session_id) {
  recorder_.EnsureSessionRecordings(session_id);
}
void LessonRecorder::OnSessionEnd(int64_t session_id) { recorder_.OnSessionEnd(session_id); }

}  // namespace orvella::server
