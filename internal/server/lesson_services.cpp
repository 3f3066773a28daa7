#include "internal/server/lesson_services.h"

#include "internal/push/notifier.h"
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

}  // namespace orvella::server
