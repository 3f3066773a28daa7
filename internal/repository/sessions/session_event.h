// The session event log (session_events): the append-only record of what happened in a lesson or
// exam session — teacher actions, terminal actions and automatic steps — each a typed event with
// an optional acting user and a JSON payload. Rows are written once and never changed here; the
// log reads back in the order of created_at, then id.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// One event as read back. Reply keys: "id", "session_id", "event_type", "actor_user_id" (left out
// when none), "actor_name" (left out when empty), "payload_json" (the stored JSON embedded as
// JSON), "created_at" (RFC 3339).
struct SessionEvent {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string event_type;
  std::optional<int64_t> actor_user_id;  // none for terminal and automatic events
  std::string actor_name;                // the user's display name, else the user name, else ""
  std::string payload_json;              // raw JSON text
  TimePoint created_at;
};

// Appends one event to the session's log in one insert; `id` and `created_at` come from the
// database. An empty payload is stored as {}. `actor` is the acting staff user, none for terminal
// and automatic events. Callers that must not fail on a lost event catch the error themselves.
void AppendSessionEvent(Store& store, int64_t session_id, std::string_view event_type,
                        std::optional<int64_t> actor, const std::string& payload_json);
// The same insert inside the caller's transaction (the exam day's seat retake).
void AppendSessionEvent(pg::Tx& tx, int64_t session_id, std::string_view event_type,
                        std::optional<int64_t> actor, const std::string& payload_json);

// The session's events with their actors' names, by created_at and then id, ascending. One
// statement; a row that cannot be read aborts the listing with that error.
std::vector<SessionEvent> ListSessionEvents(Store& store, int64_t session_id);

// The event types the system writes.
namespace session_event {
// Session lifecycle and the teacher console.
inline constexpr char kSessionCreated[] = "session_created";
inline constexpr char kSessionStarted[] = "session_started";
inline constexpr char kSessionEnded[] = "session_ended";  // also a session a forced start finished
inline constexpr char kPracticeEndedBatch[] = "practice_ended_batch";  // {"sent", "total"}
inline constexpr char kDeviceResynced[] = "device_resynced";           // {"device_id"}
inline constexpr char kSubmissionReviewed[] = "submission_reviewed";
inline constexpr char kExamAnswerGraded[] = "exam_answer_graded";
inline constexpr char kExamExplanationsPublished[] = "exam_explanations_published";
inline constexpr char kLessonPlanSection[] = "lesson_plan_section";
inline constexpr char kExamPause[] = "exam_pause";
inline constexpr char kExamResume[] = "exam_resume";
inline constexpr char kExamExtend[] = "exam_extend";
inline constexpr char kExamForceSubmit[] = "exam_force_submit";
inline constexpr char kExamForceSubmitSeat[] = "exam_force_submit_seat";
inline constexpr char kExamSeatRetakeDone[] = "exam_seat_retake_done";
inline constexpr char kSeatFlagged[] = "seat_flagged";  // flagged or unflagged
inline constexpr char kFileDispatch[] = "file_dispatch";
// Terminals (no actor).
inline constexpr char kFileUploaded[] = "file_uploaded";
inline constexpr char kSubmissionSubmitted[] = "submission_submitted";
inline constexpr char kExamAnswerSubmitted[] = "exam_answer_submitted";
inline constexpr char kDeviceSwap[] = "device.swap";
// Actor: the teacher whose account the terminal presented.
inline constexpr char kExperimentRecordingPublished[] = "experiment_recording_published";
// Exam-day operations.
inline constexpr char kExamSeatRetake[] = "exam_seat_retake";  // written by the exam-day store
inline constexpr char kExamVoidedReopen[] = "exam_voided_reopen";
inline constexpr char kExamReopened[] = "exam_reopened";
// Classroom interaction.
inline constexpr char kClassQuizCreated[] = "class_quiz_created";
inline constexpr char kClassQuizPublished[] = "class_quiz_published";
inline constexpr char kClassQuizClosed[] = "class_quiz_closed";
inline constexpr char kClassroomPracticeSelected[] = "classroom_practice_selected";
inline constexpr char kClassroomPracticeStarted[] = "classroom_practice_started";
inline constexpr char kClassroomPracticeRedispatched[] = "classroom_practice_redispatched";
inline constexpr char kClassroomPracticeCleared[] = "classroom_practice_cleared";
inline constexpr char kGroupDiscussionMessage[] = "group_discussion_message";
inline constexpr char kGroupVoiceOn[] = "group_voice_on";
inline constexpr char kGroupVoiceOff[] = "group_voice_off";
// "hand_raise_" + the action: "raise" or "cancel" from a terminal (no actor), "handled" or
// "ignored" by the teacher.
inline constexpr char kHandRaisePrefix[] = "hand_raise_";
inline constexpr char kFlowerAwarded[] = "flower_awarded";
inline constexpr char kPeerReviewStarted[] = "peer_review_started";
inline constexpr char kPeerReviewClosed[] = "peer_review_closed";
inline constexpr char kPeerReviewBroadcast[] = "peer_review_broadcast";
inline constexpr char kReviewBroadcast[] = "review_broadcast";
inline constexpr char kTeachingGroupsUpdated[] = "teaching_groups_updated";
inline constexpr char kTeachingGroupsAutoGenerated[] = "teaching_groups_auto_generated";
inline constexpr char kStepOperationHintViewed[] = "step_operation_hint_viewed";  // no actor
inline constexpr char kStepFlashHintShown[] = "step_flash_hint_shown";            // no actor
inline constexpr char kStepFlowQuizSubmitted[] = "step_flow_quiz_submitted";      // no actor
inline constexpr char kDemoAutoplayStarted[] = "demo_autoplay_started";           // no actor
// Classroom screens.
inline constexpr char kBlackScreenOn[] = "black_screen_on";
inline constexpr char kBlackScreenOff[] = "black_screen_off";
inline constexpr char kDisplayLayoutUpdated[] = "display_layout_updated";
inline constexpr char kLiveShareUpdated[] = "live_share_updated";
inline constexpr char kReplayToTerminals[] = "replay_to_terminals";
inline constexpr char kTeacherDemoStarted[] = "teacher_demo_started";
inline constexpr char kTeacherDemoStopped[] = "teacher_demo_stopped";
inline constexpr char kTeacherScreenRecordingStarted[] = "teacher_screen_recording_started";
inline constexpr char kTeacherScreenRecordingStopped[] = "teacher_screen_recording_stopped";
inline constexpr char kWallCoursewareUpdated[] = "wall_courseware_updated";
inline constexpr char kWallCoursewareCleared[] = "wall_courseware_cleared";
inline constexpr char kWhiteboardUpdated[] = "whiteboard_updated";
inline constexpr char kGroupWhiteboardUpdated[] = "group_whiteboard_updated";
}  // namespace session_event

// For the node's re-initialisation (repository/reinit), run tolerantly in its transaction: every
// event lets go of its acting user.
TolerantStatement DetachSessionEventActors();

}  // namespace orvella::repository
