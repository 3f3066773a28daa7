/*
 * Loads the submitted sheets of several sessions in one query and copies each row into a plain
 * struct. The SQL is put together once from fixed pieces, with or without the stored documents,
 * and the session IDs are bound as one array parameter. Rows are read by position, so both
 * variants must return the same fourteen columns in the same order.
 */
#include "internal/repository/examresults/analytics_answers.h"

#include "internal/repository/core/exam_scope_sql.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<ExamAnalyticsAnswer> ListExamAnalyticsAnswers(Store& store,
                                                          const std::vector<int64_t>& session_ids,
                                                          bool answers) {
  std::vector<ExamAnalyticsAnswer> out;
  if (session_ids.empty()) return out;
  // Writes the IDs as a PostgreSQL array literal, which the query casts to bigint[]: sessions 4
  // and 9 become {4,9}.
  std::string ids = "{";
  for (size_t i = 0; i < session_ids.size(); ++i) {
    if (i > 0) ids += ",";
    ids += std::to_string(session_ids[i]);
  }
  ids += "}";
  // The sessions' slot and room group, once a session; the candidate of every sheet's seat there,
  // picked for all sheets in one hashed pass (SeatCandidatePicksSQL); the seat's submission by
  // its unique (session, terminal) key.
  static const std::string kWith =
      "WITH scope AS (SELECT s.sid, f.task_id, f.group_id, f.slot_id"
      "   FROM unnest($1::bigint[]) s(sid) CROSS JOIN LATERAL " +
      ExamScopeSQL("s.sid") +
      " f),"
      " sheet AS (SELECT a.id AS row_id, f.task_id, f.group_id, f.slot_id,"
      "   btrim(st.seat_no) AS seat FROM session_exam_answers a"
      "   JOIN seats st ON st.id = a.seat_id JOIN scope f ON f.sid = a.session_id"
      "   WHERE a.session_id = ANY($1::bigint[]) AND a.status = 'submitted')";
  // Continues the select list at column 7, after the two document columns, and so starts with a
  // column and not with FROM. The LEFT JOINs keep a sheet whose seat, submission or candidate is
  // missing; an inner join here would drop it from the analytics.
  static const std::string kFrom =
      " sub.score, COALESCE(sub.status, ''),"
      " COALESCE(c.home_school_name, ''), COALESCE(c.class_name, ''), COALESCE(c.name, ''),"
      " COALESCE(c.student_no, ''), " +
      pg::Micros("a.submitted_at") +
      " FROM session_exam_answers a"
      " LEFT JOIN seats st ON st.id = a.seat_id"
      " LEFT JOIN submissions sub ON sub.session_id = a.session_id"
      "   AND sub.device_id = a.device_id"
      " LEFT JOIN " +
      SeatCandidatePicksSQL("sheet") +
      " pk ON pk.row_id = a.id"
      " LEFT JOIN exam_candidates c ON c.id = pk.cid"
      " WHERE a.session_id = ANY($1::bigint[]) AND a.status = 'submitted'"
      " ORDER BY a.session_id, COALESCE(st.seat_no, ''), a.id";
  // Columns 0 to 4, common to both variants. It copies kWith, so it has to be initialised after
  // it.
  static const std::string kHead =
      kWith +
      " SELECT a.session_id, a.seat_id, COALESCE(st.seat_no, ''), a.device_id,"
      " a.question_bank_id,";
  static const std::string kWithAnswers =
      kHead + " a.answers_json::text, COALESCE(a.delivered_items_json::text, 'null')," + kFrom;
  // Constants stand in for the two documents, so columns 5 and 6 still exist and the later
  // positions do not shift.
  static const std::string kScoresOnly = kHead + " '', 'null'," + kFrom;
  pg::Result rows = store.pool.Query(answers ? kWithAnswers : kScoresOnly, ids);
  out.reserve(rows.size());
  for (const auto& r : rows) {
    ExamAnalyticsAnswer a;
    a.session_id = r[0].as<int64_t>();
    a.seat_id = r[1].as<int64_t>();
    a.seat_no = r[2].as<std::string>();
    a.device_id = r[3].as<std::string>();
    a.question_bank_id = pg::OptInt(r[4]);
    a.answers_json = r[5].as<std::string>();
    a.delivered_items_json = r[6].as<std::string>();
    // Stays empty when the seat has no submission or the submission has no score, so a missing
    // score is not taken for 0.
    a.score = pg::OptInt(r[7]);
    a.submission_status = r[8].as<std::string>();
    a.home_school_name = r[9].as<std::string>();
    a.class_name = r[10].as<std::string>();
    a.student_name = r[11].as<std::string>();
    a.student_no = r[12].as<std::string>();
    a.submitted_at = pg::OptTime(r[13]);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace orvella::repository
