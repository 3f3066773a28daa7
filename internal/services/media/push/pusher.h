// The push interface: every message the server pushes to terminals, as the handlers call it.
// push::Notifier implements it; handlers hold a `push::Pusher&`. Sends never wait for delivery:
// a room-wide send reports the terminals whose queue took the message and the terminals
// connected, a send to one terminal whether its queue took it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/services/media/push/hub.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Session;
}  // namespace orvella::repository
namespace orvella::whiteboard {
struct State;
}  // namespace orvella::whiteboard

namespace orvella::push {

// What one push to a room reports: terminals whose queue took the message, terminals connected.
using PushStats = SendCounts;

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
web::ojson ToJSON(const ReviewBroadcastMessage& m);

class Pusher {
 public:
  virtual ~Pusher() = default;

  // ---- Sessions
  // "session.start" / "session.end" to the session's room.
  virtual PushStats SessionStarted(const repository::Session& s) = 0;
  virtual PushStats SessionEnded(const repository::Session& s) = 0;
  // "exam.round_ready" of the room's next pending exam session.
  virtual PushStats ExamRoundReady(int64_t lab_id, const repository::Session& next) = 0;
  // "session.sync" of each running session of the room.
  virtual PushStats SessionSyncToLab(int64_t lab_id) = 0;
  // "session.sync" of the terminal's running session to that terminal; reports nothing.
  virtual void SyncDeviceSession(std::string_view device_id) = 0;
  // "device.command" {"command": "end_practice"} to every terminal of the session: "sent" the
  // terminals whose queue took it, "online" the session's terminal rows with a device ID.
  virtual PushStats EndPracticeInSession(int64_t session_id) = 0;
  // The lesson plan's current section (null when none) to the session's room, then a session
  // sync of the room; nothing for a session without a lesson plan.
  virtual PushStats LessonPlanSection(const repository::Session& s, const web::ojson& section) = 0;
  // The section (null when none) to one terminal, without a session sync; reports nothing.
  virtual void LessonPlanSectionToDevice(std::string_view device_id, const repository::Session& s,
                                         const web::ojson& section) = 0;

  // ---- Room broadcasts
  // "review.broadcast" to the room.
  virtual PushStats ReviewBroadcast(int64_t lab_id, const ReviewBroadcastMessage& m) = 0;
  // "exam.explanations_published" {"session_id"} to the room.
  virtual PushStats ExamExplanationsPublished(int64_t lab_id, int64_t session_id) = 0;
  // "display.layout_updated" with the wall document to the room.
  virtual PushStats DisplayLayoutUpdated(int64_t lab_id, const web::ojson& state) = 0;
  // "lesson.live_share" with the share: to its "target_seat_nos" when it is enabled and the list
  // is not empty, else to the room.
  virtual PushStats LessonLiveShare(int64_t lab_id, const web::ojson& share) = 0;
  // "lesson.whiteboard" with the board to its target seats when not empty, else the room.
  virtual PushStats LessonWhiteboard(int64_t lab_id, const whiteboard::State& board) = 0;
  // "lesson.teaching_groups" to the room.
  virtual PushStats LessonTeachingGroups(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.group_discussion" to the payload's "target_seat_nos" when it is a non-empty list of
  // texts, else the room.
  virtual PushStats LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.group_voice" with the state: an active intercom with a speaker seat to that seat
  // alone, else to the state's target seats, else the room.
  virtual PushStats LessonGroupVoice(int64_t lab_id, const web::ojson& state) = 0;
  // "lesson.class_quiz" to the seats of the payload's "target_seat_nos" (blank entries dropped),
  // else to the room.
  virtual PushStats LessonClassQuiz(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.classroom_practice" to the room.
  virtual PushStats LessonClassroomPractice(int64_t lab_id, const web::ojson& payload) = 0;
  // "lesson.teacher_pointer" / "lesson.wall_courseware" / "lesson.hand_raise" /
  // "lesson.peer_review" to the room.
  virtual PushStats LessonTeacherPointer(int64_t lab_id, const web::ojson& state) = 0;
  virtual PushStats LessonWallCourseware(int64_t lab_id, const web::ojson& state) = 0;
  virtual PushStats LessonHandRaise(int64_t lab_id, const web::ojson& payload) = 0;
  virtual PushStats LessonPeerReview(int64_t lab_id, const web::ojson& payload) = 0;

  // ---- One terminal: whether its queue took the message
  // "lesson.demo_presenter" / "lesson.flower".
  virtual bool LessonDemoPresenter(std::string_view device_id, const web::ojson& payload) = 0;
  virtual bool LessonFlower(std::string_view device_id, const web::ojson& payload) = 0;
  // "lesson.peer_review", "lesson.peer_review_target", "device.file_dispatch" and
  // "lesson.ai_assistant": false for an empty device ID.
  virtual bool LessonPeerReviewToDevice(std::string_view device_id, const web::ojson& payload) = 0;
  virtual bool LessonPeerReviewTarget(std::string_view device_id, const web::ojson& payload) = 0;
  virtual bool FileDispatchToDevice(std::string_view device_id, const web::ojson& payload) = 0;
  virtual bool LessonAiAssistant(std::string_view device_id, const web::ojson& payload) = 0;
  // "device.command" {"command": name}.
  virtual bool SendCommand(std::string_view device_id, std::string_view command) = 0;
  // "device.command" with the caller's payload; false for an empty device ID.
  virtual bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) = 0;

  // ---- Connections
  // Closes the terminal's push connection (after what is already queued for it): a terminal
  // that was disabled or lost its seat hears nothing more. Whether it was connected.
  virtual bool Disconnect(std::string_view device_id) = 0;
};

}  // namespace orvella::push
