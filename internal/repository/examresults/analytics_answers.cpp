#include "internal/repository/examresults/analytics_answers.h"

#include "internal/repository/examplanning/exam_seat_sql.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<ExamAnalyticsAnswer> ListExamAnalyticsAnswers(Store& store,
                                                          const std::vector<int64_t>& session_ids) {
  std::vector<ExamAnalyticsAnswer> out;
  if (session_ids.empty()) return out;
  std::string ids = "{";
  for (size_t i = 0; i < session_ids.size(); ++i) {
    if (i > 0) ids += ",";
    ids += std::to_string(session_ids[i]);
  }
  ids += "}";
  pg::Result rows = store.pool.Query(
      "SELECT a.session_id, a.seat_id, COALESCE(st.seat_no, ''), a.device_id, a.question_bank_id,"
      " a.answers_json::text, COALESCE(a.delivered_items_json::text, 'null'),"
      " sub.score, COALESCE(sub.status, ''),"
      " COALESCE(c.home_school_name, ''), COALESCE(c.class_name, ''), COALESCE(c.name, ''),"
      " COALESCE(c.student_no, ''), " +
          pg::Micros("a.submitted_at") +
          " FROM session_exam_answers a"
          " LEFT JOIN seats st ON st.id = a.seat_id"
          " LEFT JOIN LATERAL (SELECT s.score, s.status FROM submissions s"
          "   WHERE s.session_id = a.session_id AND s.device_id = a.device_id"
          "   ORDER BY s.id DESC LIMIT 1) sub ON TRUE"
          // the session's own slot and room group, then the one candidate of its seat there
          " LEFT JOIN LATERAL " +
          ExamScopeSQL("a.session_id") +
          " f ON TRUE"
          " LEFT JOIN LATERAL " +
          examplanning::SeatCandidatePickSQL("f", "btrim(st.seat_no)") +
          " pk ON TRUE"
          " LEFT JOIN exam_candidates c ON c.id = pk.cid"
          " WHERE a.session_id = ANY($1::bigint[]) AND a.status = 'submitted'"
          " ORDER BY a.session_id, COALESCE(st.seat_no, ''), a.id",
      ids);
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
