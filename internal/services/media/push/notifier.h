// The sending side of the push channel: one typed operation per kind of message. Each builds the
// payload (or takes the caller's), wraps it in an envelope and hands it to the hub for one
// terminal, a whole lab, or chosen seats of a lab, and reports how many terminals took it.
//
// One Notifier per server, shared by reference; it keeps no state and may be called from any
// task. Store reads for a payload happen before the hub is touched. Without a hub every
// operation does nothing and gives zero counts or false; a failed store read sends nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/services/media/push/hub.h"
#include "internal/services/media/push/pusher.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct Session;
}  // namespace orvella::repository
namespace orvella::media {
class Streams;
}  // namespace orvella::media

namespace orvella::push {

// Message types.
inline constexpr char kTypeConnected[] = "connected";
inline constexpr char kTypePong[] = "pong";
inline constexpr char kTypePing[] = "ping";
inline constexpr char kTypeSessionStart[] = "session.start";
inline constexpr char kTypeSessionEnd[] = "session.end";
inline constexpr char kTypeExamRoundReady[] = "exam.round_ready";
inline constexpr char kTypeSessionSync[] = "session.sync";
inline constexpr char kTypeReviewBroadcast[] = "review.broadcast";
inline constexpr char kTypeExamExplanationsPublished[] = "exam.explanations_published";
inline constexpr char kTypeDisplayLayoutUpdated[] = "display.layout_updated";
inline constexpr char kTypeLessonDemoPresenter[] = "lesson.demo_presenter";
inline constexpr char kTypeLessonLiveShare[] = "lesson.live_share";
inline constexpr char kTypeLessonWhiteboard[] = "lesson.whiteboard";
inline constexpr char kTypeLessonTeacherPointer[] = "lesson.teacher_pointer";
inline constexpr char kTypeLessonWallCourseware[] = "lesson.wall_courseware";
inline constexpr char kTypeLessonAiAssistant[] = "lesson.ai_assistant";
inline constexpr char kTypeDeviceFileDispatch[] = "device.file_dispatch";
inline constexpr char kTypeLessonTeachingGroups[] = "lesson.teaching_groups";
inline constexpr char kTypeLessonGroupDiscussion[] = "lesson.group_discussion";
inline constexpr char kTypeLessonGroupVoice[] = "lesson.group_voice";
inline constexpr char kTypeLessonClassQuiz[] = "lesson.class_quiz";
inline constexpr char kTypeLessonClassroomPractice[] = "lesson.classroom_practice";
inline constexpr char kTypeLessonHandRaise[] = "lesson.hand_raise";
inline constexpr char kTypeLessonFlower[] = "lesson.flower";
inline constexpr char kTypeLessonPeerReview[] = "lesson.peer_review";
inline constexpr char kTypeLessonPeerReviewTarget[] = "lesson.peer_review_target";
inline constexpr char kTypeDeviceCommand[] = "device.command";
inline constexpr char kTypeLessonPlanSection[] = "lesson_plan.section";

// Device commands (the "command" key of "device.command").
inline constexpr char kCommandEndPractice[] = "end_practice";
inline constexpr char kCommandCaptureDesktop[] = "capture_desktop";
inline constexpr char kCommandBlackScreen[] = "black_screen";
inline constexpr char kCommandUnlockScreen[] = "unlock_screen";
inline constexpr char kCommandResyncMedia[] = "resync_media";
inline constexpr char kCommandRestart[] = "restart";
inline constexpr char kCommandShutdownApp[] = "shutdown_app";
// The message of a black screen when the caller gives none.
inline constexpr char kDefaultBlackScreenMessage[] = "请安静听讲";

// The payload of "session.start", "session.end", "exam.round_ready" and "session.sync".
struct SessionPayload {
  int64_t session_id = 0;
  std::string session_type;
  std::string title;
  std::string status;
  int64_t experiment_id = 0;  // 0 when the session has none
  std::string experiment_name;
  int64_t lab_id = 0;
  std::string device_status;  // left out when empty
  // {"enabled": true, "rtsp_publish_host", "bitrate_kbps", "streams"}; left out when none.
  std::optional<web::ojson> stream_publish;
  int duration_minutes = 0;       // left out when 0
  int64_t remaining_seconds = 0;  // left out when 0
  bool paused = false;            // left out when false
  std::optional<int64_t> lesson_plan_id;
  std::string lesson_plan_name;       // left out when empty
  int lesson_plan_section_order = 0;  // left out when 0
};
web::ojson ToJSON(const SessionPayload& p);

// The session's fields with the terminal status given; no "stream_publish", not paused.
SessionPayload MakeSessionPayload(
    const repository::Session& s, std::string_view device_status,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The whiteboard state, built here from the caller's values.
struct WhiteboardState {
  int64_t session_id = 0;
  bool active = false;
  web::ojson strokes = web::ojson::array();
  int64_t updated_at = 0;                    // Unix seconds
  std::optional<int64_t> teaching_group_id;  // left out when absent or 0
  std::string teaching_group_name;           // left out when empty
  std::vector<std::string> target_seat_nos;  // left out when empty
};
web::ojson ToJSON(const WhiteboardState& w);

// The payload of "lesson_plan.section": the session's plan and current order, and the caller's
// section record when there is one.
web::ojson LessonPlanSectionPayload(const repository::Session& s,
                                    const web::ojson& current_section);

// The seat numbers a class-quiz payload addresses: its "target_seat_nos" when it is a list of
// texts (used whole), else the non-blank texts of a mixed list; empty when absent.
std::vector<std::string> ExtractTargetSeatNos(const web::ojson& payload);

// The push interface (pusher.h) over the hub.
class Notifier : public Pusher {
 public:
  // `media`, the stream service, gives the terminals' publishing instructions.
  Notifier(Hub& hub, repository::Store& store, const media::Streams& media)
      : hub_(hub), store_(store), media_(media) {}

  // ---- Sessions
  // "session.start" to the session's lab, terminal status "running".
  SendCounts SessionStarted(const repository::Session& s) override;
  // "session.end" to the session's lab, terminal status "finished".
  SendCounts SessionEnded(const repository::Session& s) override;
  // "exam.round_ready" of the lab's next exam session: status "pending", terminal status "idle".
  SendCounts ExamRoundReady(int64_t lab_id, const repository::Session& next) override;
  // "session.sync" of the device's running session (the newest one) to that terminal, with its
  // row's status and, when it applies, "stream_publish"; nothing when it takes part in none.
  void SyncDeviceSession(std::string_view device_id) override;
  // The same as a terminal's connection sends it: never with "stream_publish".
  void SyncDeviceSessionOnConnect(std::string_view device_id);
  // "session.sync" of each running session of the lab, in ID order, without terminal status and
  // with "paused"; the sum of the sent counts and the online count of the last broadcast.
  SendCounts SessionSyncToLab(int64_t lab_id) override;
  // "device.command" {"command": "end_practice"} to every terminal row of the session with a
  // device ID: (true results, rows with a device ID).
  SendCounts EndPracticeInSession(int64_t session_id) override;
  // "lesson_plan.section" to the session's lab, followed by SessionSyncToLab of that lab; the
  // counts of the section message. Nothing for a session without a lesson plan.
  SendCounts LessonPlanSection(const repository::Session& s,
                               const web::ojson& current_section) override;
  // The same message to one terminal, without a session sync.
  void LessonPlanSectionToDevice(std::string_view device_id, const repository::Session& s,
                                 const web::ojson& current_section) override;

  // ---- Lab broadcasts
  SendCounts ReviewBroadcast(int64_t lab_id, const ReviewBroadcastMessage& m) override;
  SendCounts ExamExplanationsPublished(int64_t lab_id, int64_t session_id) override;
  SendCounts DisplayLayoutUpdated(int64_t lab_id, const web::ojson& payload) override;
  // Its "target_seat_nos" when "enabled" and the list is not empty, else the lab.
  SendCounts LessonLiveShare(int64_t lab_id, const web::ojson& state) override;
  // The target seats when given, else the lab.
  SendCounts LessonWhiteboard(int64_t lab_id, const WhiteboardState& state);
  // The board of a session as the whiteboard document holds it.
  SendCounts LessonWhiteboard(int64_t lab_id, const whiteboard::State& board) override;
  SendCounts LessonTeachingGroups(int64_t lab_id, const web::ojson& payload) override;
  // "target_seat_nos" when it is a non-empty list of texts, else the lab.
  SendCounts LessonGroupDiscussion(int64_t lab_id, const web::ojson& payload) override;
  // Active intercom with a speaker seat: that seat alone; else the target seats; else the lab.
  SendCounts LessonGroupVoice(int64_t lab_id, const web::ojson& state) override;
  // ExtractTargetSeatNos when any, else the lab.
  SendCounts LessonClassQuiz(int64_t lab_id, const web::ojson& payload) override;
  SendCounts LessonClassroomPractice(int64_t lab_id, const web::ojson& payload) override;
  SendCounts LessonTeacherPointer(int64_t lab_id, const web::ojson& payload) override;
  SendCounts LessonWallCourseware(int64_t lab_id, const web::ojson& payload) override;
  SendCounts LessonHandRaise(int64_t lab_id, const web::ojson& payload) override;
  SendCounts LessonPeerReview(int64_t lab_id, const web::ojson& payload) override;

  // ---- One terminal: whether its queue took the message
  bool LessonDemoPresenter(std::string_view device_id, const web::ojson& payload) override;
  bool LessonFlower(std::string_view device_id, const web::ojson& payload) override;
  // These four give false for an empty device ID.
  bool LessonPeerReviewToDevice(std::string_view device_id, const web::ojson& payload) override;
  bool LessonPeerReviewTarget(std::string_view device_id, const web::ojson& payload) override;
  bool FileDispatchToDevice(std::string_view device_id, const web::ojson& payload) override;
  bool LessonAiAssistant(std::string_view device_id, const web::ojson& payload) override;
  // "device.command" {"command": name}.
  bool SendCommand(std::string_view device_id, std::string_view command) override;
  // "device.command" with the caller's payload; false for an empty device ID.
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override;
  bool Disconnect(std::string_view device_id) override;

 private:
  // Room sends go to the terminals placed in the room now (a read of the store).
  SendCounts ToRoom(int64_t lab_id, std::string_view type, web::ojson payload,
                    const std::vector<std::string>& seat_nos);
  // With "stream_publish" for `device_id` when it applies; none for an empty ID.
  SessionPayload Payload(const repository::Session& s, std::string_view device_status,
                         std::string_view device_id);
  void SyncDevice(std::string_view device_id, bool publishing);
  SendCounts ToLab(int64_t lab_id, std::string_view type, web::ojson payload);
  SendCounts ToSeats(int64_t lab_id, std::string_view type, web::ojson payload,
                     const std::vector<std::string>& seat_nos);
  bool ToDevice(std::string_view device_id, std::string_view type, web::ojson payload);

  Hub& hub_;
  repository::Store& store_;
  const media::Streams& media_;
};

}  // namespace orvella::push
