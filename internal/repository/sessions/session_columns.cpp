/*
 * Updates single columns, or small groups that belong together, on a session's row and sets
 * updated_at with them. Each function runs one statement and returns the number of rows changed,
 * so a missing session shows as 0 and not as an exception. Callers that need an error have to
 * check the count.
 */
#include "internal/repository/sessions/session_columns.h"

#include <string>

#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// The statement of each document: fixed text, the value bound.
const char* DocumentSql(SessionDocument doc) {
  // A column name can't be a bound parameter, so each document has its own statement. Without a
  // default case, compilers can warn about an enumerator that was not handled; the throw below
  // catches values outside the enum.
  switch (doc) {
    case SessionDocument::kDisplayState:
      return "UPDATE sessions SET display_state = $2, updated_at = NOW() WHERE id = $1";
    case SessionDocument::kLiveShare:
      return "UPDATE sessions SET live_share = $2, updated_at = NOW() WHERE id = $1";
    case SessionDocument::kTeachingAssets:
      return "UPDATE sessions SET teaching_assets = $2, updated_at = NOW() WHERE id = $1";
    case SessionDocument::kWhiteboard:
      return "UPDATE sessions SET whiteboard = $2, updated_at = NOW() WHERE id = $1";
    case SessionDocument::kTeacherPointer:
      return "UPDATE sessions SET teacher_pointer = $2, updated_at = NOW() WHERE id = $1";
    case SessionDocument::kWallCourseware:
      return "UPDATE sessions SET wall_courseware = $2, updated_at = NOW() WHERE id = $1";
    case SessionDocument::kGroupVoice:
      return "UPDATE sessions SET group_voice = $2, updated_at = now() WHERE id = $1";
  }
  throw std::logic_error("unknown session document");
}

}  // namespace

uint64_t WriteSessionDocument(Store& store, int64_t session_id, SessionDocument doc,
                              const std::optional<std::string>& json) {
  return store.pool.Exec(DocumentSql(doc), session_id, json);
}

// Takes effect with the caller's commit. PostgreSQL's now() is the transaction's start time, so
// several documents written in one transaction get the same updated_at.
uint64_t WriteSessionDocument(pg::Tx& tx, int64_t session_id, SessionDocument doc,
                              const std::optional<std::string>& json) {
  return pg::Exec(tx, DocumentSql(doc), session_id, json).affected_rows();
}

uint64_t WriteSessionAiAssistant(Store& store, int64_t session_id, bool enabled) {
  return store.pool.Exec(
      "UPDATE sessions SET ai_assistant_enabled = $2, updated_at = NOW() WHERE id = $1", session_id,
      enabled);
}

uint64_t WriteSessionLessonPlanSection(Store& store, int64_t session_id, int order) {
  return store.pool.Exec(
      "UPDATE sessions SET lesson_plan_section_order = $2, updated_at = now() WHERE id = $1",
      session_id, order);
}

// The start time is cleared in the same statement, so a new paper never appears as already
// started.
uint64_t WriteClassroomPracticePaper(Store& store, int64_t session_id, int64_t question_bank_id) {
  return store.pool.Exec(
      "UPDATE sessions SET question_bank_id = $2,"
      " classroom_practice_started_at = NULL, updated_at = now() WHERE id = $1",
      session_id, question_bank_id);
}

// A count of 0 means either no such session or no paper set. Calling it again moves the start to
// the new time.
uint64_t WriteClassroomPracticeStart(Store& store, int64_t session_id) {
  return store.pool.Exec(
      "UPDATE sessions SET classroom_practice_started_at = now(),"
      " updated_at = now() WHERE id = $1 AND question_bank_id IS NOT NULL",
      session_id);
}

uint64_t ClearClassroomPracticePaper(Store& store, int64_t session_id) {
  return store.pool.Exec(
      "UPDATE sessions SET question_bank_id = NULL,"
      " classroom_practice_started_at = NULL, updated_at = now() WHERE id = $1",
      session_id);
}

// COALESCE keeps the first publication time: published at 10:00 and called again at 11:00, the
// column stays at 10:00, while updated_at moves and the count is still 1.
uint64_t WriteExamExplanationsPublished(Store& store, int64_t session_id) {
  return store.pool.Exec(
      "UPDATE sessions SET exam_explanations_published_at ="
      " COALESCE(exam_explanations_published_at, now()), updated_at = now() WHERE id = $1",
      session_id);
}

}  // namespace orvella::repository
