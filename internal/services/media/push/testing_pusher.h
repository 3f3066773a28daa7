// A push interface that sends nothing (zero counts, false), for other packages' unit tests: a
// test derives from it and overrides the operations it watches. Never part of the server.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "internal/services/media/push/pusher.h"

namespace orvella::push {

class StubPusher : public Pusher {
 public:
  PushStats SessionStarted(const repository::Session&) override { return {}; }
  PushStats SessionEnded(const repository::Session&) override { return {}; }
  PushStats ExamRoundReady(int64_t, const repository::Session&) override { return {}; }
  PushStats SessionSyncToLab(int64_t) override { return {}; }
  void SyncDeviceSession(std::string_view) override {}
  PushStats EndPracticeInSession(int64_t) override { return {}; }
  PushStats LessonPlanSection(const repository::Session&, const web::ojson&) override { return {}; }
  void LessonPlanSectionToDevice(std::string_view, const repository::Session&,
                                 const web::ojson&) override {}
  PushStats ReviewBroadcast(int64_t, const ReviewBroadcastMessage&) override { return {}; }
  PushStats ExamExplanationsPublished(int64_t, int64_t) override { return {}; }
  PushStats DisplayLayoutUpdated(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonLiveShare(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonWhiteboard(int64_t, const whiteboard::State&) override { return {}; }
  PushStats LessonTeachingGroups(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonGroupDiscussion(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonGroupVoice(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonClassQuiz(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonClassroomPractice(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonTeacherPointer(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonWallCourseware(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonHandRaise(int64_t, const web::ojson&) override { return {}; }
  PushStats LessonPeerReview(int64_t, const web::ojson&) override { return {}; }
  bool LessonDemoPresenter(std::string_view, const web::ojson&) override { return false; }
  bool LessonFlower(std::string_view, const web::ojson&) override { return false; }
  bool LessonPeerReviewToDevice(std::string_view, const web::ojson&) override { return false; }
  bool LessonPeerReviewTarget(std::string_view, const web::ojson&) override { return false; }
  bool FileDispatchToDevice(std::string_view, const web::ojson&) override { return false; }
  bool LessonAiAssistant(std::string_view, const web::ojson&) override { return false; }
  bool SendCommand(std::string_view, std::string_view) override { return false; }
  bool SendDeviceCommand(std::string_view, const web::ojson&) override { return false; }
  bool Disconnect(std::string_view) override { return false; }
};

// Records every command pushed to a terminal; terminals in `connected` take them.
class CommandRecorder : public StubPusher {
 public:
  struct Push {
    std::string device_id;
    std::string payload;  // the payload as JSON text
  };
  bool SendCommand(std::string_view device_id, std::string_view command) override {
    pushes.push_back({std::string(device_id), web::ojson{{"command", command}}.dump()});
    return connected.count(std::string(device_id)) > 0;
  }
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override {
    pushes.push_back({std::string(device_id), payload.dump()});
    return connected.count(std::string(device_id)) > 0;
  }
  std::set<std::string> connected;
  std::vector<Push> pushes;
};

}  // namespace orvella::push
