#include "internal/repository/examplanning/exam_session_rule.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::string ExamScopeSQL(std::string_view session) {
  const std::string s(session);
  return "(SELECT task_id, group_id, slot_id FROM ("
         " SELECT sl.exam_task_id AS task_id, m.exam_group_id AS group_id,"
         "        m.exam_slot_id AS slot_id, 0 AS pref, m.id AS oid"
         "   FROM exam_slot_group_sessions m JOIN exam_slots sl ON sl.id = m.exam_slot_id"
         "  WHERE m.session_id = " + s +
         " UNION ALL"
         " SELECT sl.exam_task_id, sl.exam_group_id, sl.id, 1, sl.id"
         "   FROM exam_slots sl WHERE sl.session_id = " + s +
         ") by_rule ORDER BY pref, oid LIMIT 1)";
}

ExamSessionScope ExamScopeForSession(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT task_id, group_id, slot_id FROM " + ExamScopeSQL("$1") +
                                  " scope";
  pg::Result rows = store.pool.Query(kSql, session_id);
  if (rows.empty()) throw SessionServesNoExamSlot();
  return {pg::Int(rows[0][0]), pg::Int(rows[0][1]), pg::Int(rows[0][2])};
}

std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id) {
  try {
    return ExamScopeForSession(store, session_id).task_id;
  } catch (const SessionServesNoExamSlot&) {
    return std::nullopt;
  }
}

}  // namespace orvella::repository
