// Writes of a session row's columns whose meaning other store folders keep: the documents of
// the classroom screens and teaching groups (screens/, teachinggroups/), the AI-assistant switch,
// the lesson plan's current section (curriculum/), the classroom practice's paper and start
// (answersheets/) and the publication of the exam explanations. Each is one statement that also
// touches updated_at, and returns the number of rows changed (0: no such session, or a guard
// that did not hold); the caller decides what that means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// The JSON documents kept on a session's row.
enum class SessionDocument {
  kDisplayState,    // display_state: the display wall's layout
  kLiveShare,       // live_share: the picture shared to the terminals
  kTeachingAssets,  // teaching_assets: the list of the session's teaching assets
  kWhiteboard,      // whiteboard: the global and group boards
  kTeacherPointer,  // teacher_pointer
  kWallCourseware,  // wall_courseware
  kGroupVoice,      // group_voice: the group voice document
};

// Replaces the document with the JSON text, or with NULL when there is none.
uint64_t WriteSessionDocument(Store& store, int64_t session_id, SessionDocument doc,
                              const std::optional<std::string>& json);
// The same inside the caller's transaction (for a document read under the row's lock first).
uint64_t WriteSessionDocument(pg::Tx& tx, int64_t session_id, SessionDocument doc,
                              const std::optional<std::string>& json);

// The session-wide AI assistant switch of the room's terminals.
uint64_t WriteSessionAiAssistant(Store& store, int64_t session_id, bool enabled);

// The current section of the session's lesson plan (0: none).
uint64_t WriteSessionLessonPlanSection(Store& store, int64_t session_id, int order);

// Classroom practice: the chosen paper with the start time cleared; the start time stamped with
// the database's now, only while a paper is chosen; paper and start time cleared.
uint64_t WriteClassroomPracticePaper(Store& store, int64_t session_id, int64_t question_bank_id);
uint64_t WriteClassroomPracticeStart(Store& store, int64_t session_id);
uint64_t ClearClassroomPracticePaper(Store& store, int64_t session_id);

// The publication time of the session's exam explanations; the first one is kept.
uint64_t WriteExamExplanationsPublished(Store& store, int64_t session_id);

}  // namespace orvella::repository
