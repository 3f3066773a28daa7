/*
 * Resolves a session to its exam task, room group and slot with one query, and builds the optional
 * task lookup on top of it by catching the refusal.
 */
#include "internal/repository/examplanning/exam_session_rule.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

ExamSessionScope ExamScopeForSession(Store& store, int64_t session_id) {
  static const std::string kSql =
      "SELECT task_id, group_id, slot_id FROM " + ExamScopeSQL("$1") + " scope";
  pg::Result rows = store.pool.Query(kSql, session_id);
  if (rows.empty()) throw SessionServesNoExamSlot();
  return {pg::Int(rows[0][0]), pg::Int(rows[0][1]), pg::Int(rows[0][2])};
}

std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id) {
  try {
    return ExamScopeForSession(store, session_id).task_id;
  } catch (const SessionServesNoExamSlot&) {
    // Only this refusal becomes an empty result; a database error still reaches the caller.
    return std::nullopt;
  }
}

}  // namespace orvella::repository
