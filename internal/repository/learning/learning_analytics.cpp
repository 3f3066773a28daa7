/*
 * Computes mastery and coverage shares per class and per semester from student learning states,
 * and writes evidence rows as CSV text. GetLearningAnalytics runs two statements in turn: the
 * class comparison, whose failure reaches the caller, and then the semester trend, whose failure
 * is only recorded. Both turn raw counts into rates through AnalyticsShare. The CSV export reads a
 * limited list of evidence and passes it to LearningEvidenceCSV, which takes some columns from
 * each row's JSON payload.
 */
#include "internal/repository/learning/learning_analytics.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/learning/learning_states.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

constexpr int64_t kEvidenceCSVLimit = 200;

// Without any states the share is 0 instead of a division by zero; 3 of 4 gives 0.75.
double AnalyticsShare(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

// Always one decimal: 90 becomes "90.0".
std::string EvidenceScoreText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The payload's "match_score" and "matched_tokens" columns; empty when absent or unreadable.
std::pair<std::string, std::string> MatchColumns(const std::optional<std::string>& payload) {
  if (!payload) return {};
  // With exceptions turned off, unreadable text gives a discarded value, which is not an object
  // and so ends in empty columns at the next check.
  const nlohmann::json doc = nlohmann::json::parse(*payload, nullptr, false);
  if (!doc.is_object()) return {};
  std::string score, tokens;
  if (auto it = doc.find("match_score"); it != doc.end()) {
    // A value that is not a number is written as JSON, so a string keeps its quotes.
    score = it->is_number() ? text::FormatFloat(it->get<double>()) : it->dump();
  }
  if (auto it = doc.find("matched_tokens"); it != doc.end()) tokens = it->dump();
  return {score, tokens};
}

}  // namespace

// localtime_r fills the caller's own struct, so concurrent calls do not share a buffer. strftime
// returns 0 when the text does not fit into the 64 bytes, which gives an empty string.
std::string FormatLearningLocalTime(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

LearningAnalytics GetLearningAnalytics(Store& store, std::optional<int64_t> semester_id,
                                       const std::optional<std::vector<int64_t>>& class_ids) {
  // If there is no current semester either, the parameter stays null, and IS NOT DISTINCT FROM
  // then matches the states whose semester is null; a plain "=" would match none.
  if (!semester_id) semester_id = GetCurrentSemesterID(store);
  LearningAnalytics out;
  // Kept apart from the list itself: no list lets every class through, whereas an empty list is
  // still a limit and matches no class.
  const bool limited = class_ids.has_value();
  const std::string ids = pg::IntArrayLiteral(limited ? *class_ids : std::vector<int64_t>{});
  // The join repeats a student once per state, hence COUNT(DISTINCT os.id): 2 students with 3
  // states each make 6 rows but count as 2. The LEFT JOINs keep classes without students or
  // states, whose null st.id is not counted. Evidence is counted in a subquery so that the joined
  // rows do not multiply it.
  for (const pg::Row& r : store.pool.Query(
           "SELECT c.id, c.name, c.grade,"
           " COUNT(DISTINCT os.id),"
           " COUNT(st.id) FILTER (WHERE st.status = 'mastered'),"
           " COUNT(st.id) FILTER (WHERE st.status <> 'not_started'),"
           " COUNT(st.id),"
           " COUNT(st.id) FILTER (WHERE st.status = 'remedial'),"
           " (SELECT COUNT(*) FROM learning_evidence_events ev"
           "   WHERE ev.org_class_id = c.id AND ev.occurred_at >= now() - interval '7 days')"
           " FROM org_classes c"
           " LEFT JOIN org_students os ON os.org_class_id = c.id AND os.is_active"
           " LEFT JOIN student_learning_states st ON st.org_student_id = os.id"
           "  AND st.semester_id IS NOT DISTINCT FROM $1::bigint"
           " WHERE (NOT $2::boolean OR c.id = ANY($3::bigint[]))"
           " GROUP BY c.id, c.name, c.grade"
           " ORDER BY c.grade, c.name",
           semester_id, limited, ids)) {
    LearningClassCompareRow row;
    row.org_class_id = r[0].as<int64_t>();
    row.class_name = r[1].as<std::string>();
    row.grade = r[2].as<std::string>();
    row.student_count = r[3].as<int64_t>();
    const int64_t mastered = r[4].as<int64_t>(), touched = r[5].as<int64_t>(),
                  all = r[6].as<int64_t>();
    row.mastery_rate = AnalyticsShare(mastered, all);
    row.coverage_rate = AnalyticsShare(touched, all);
    row.remedial = r[7].as<int64_t>();
    row.evidence_7d = r[8].as<int64_t>();
    out.class_compare.push_back(std::move(row));
  }

  std::optional<pg::Result> trend;
  try {
    // States are grouped before the join, so each semester stays one row; one without states gets
    // zeros from COALESCE.
    trend = store.pool.Query(
        "SELECT s.id, s.name,"
        " COALESCE(st.mastered, 0), COALESCE(st.touched, 0), COALESCE(st.total, 0),"
        " (SELECT COUNT(*) FROM learning_evidence_events ev WHERE ev.semester_id = s.id)"
        " FROM school_semesters s"
        " LEFT JOIN (SELECT semester_id,"
        "   COUNT(*) FILTER (WHERE status = 'mastered') AS mastered,"
        "   COUNT(*) FILTER (WHERE status <> 'not_started') AS touched,"
        "   COUNT(*) AS total"
        "   FROM student_learning_states WHERE semester_id IS NOT NULL GROUP BY semester_id) st"
        "  ON st.semester_id = s.id"
        " ORDER BY s.start_date, s.id");
  } catch (const std::exception& e) {
    SkipStep("read semester trend", e);
    return out;  // the trend is optional: the comparison still answers
  }
  for (const pg::Row& r : *trend) {
    LearningSemesterTrendRow row;
    row.semester_id = r[0].as<int64_t>();
    row.semester_name = r[1].as<std::string>();
    const int64_t mastered = r[2].as<int64_t>(), touched = r[3].as<int64_t>(),
                  all = r[4].as<int64_t>();
    row.mastery_rate = AnalyticsShare(mastered, all);
    row.coverage_rate = AnalyticsShare(touched, all);
    row.evidence_count = r[5].as<int64_t>();
    // The number of states behind both rates, which tells a rate of 0 from a semester without
    // data.
    row.state_count = all;
    out.semester_trend.push_back(std::move(row));
  }
  return out;
}

std::string LearningEvidenceCSV(const std::vector<LearningEvidence>& rows) {
  csv::Writer w({.crlf = false});
  // Nine headings, in the same order as the nine cells written for each row below; change both
  // together.
  w.WriteRow({"时间", "学生", "类型", "标题", "关联节点", "分数", "匹配分", "命中词", "详情"});
  for (const LearningEvidence& ev : rows) {
    const auto [match_score, tokens] = MatchColumns(ev.payload_json);
    w.WriteRow({FormatLearningLocalTime(ev.occurred_at, "%Y-%m-%d %H:%M:%S"), ev.student_name,
                ev.evidence_type, ev.title, ev.node_title,
                ev.score ? EvidenceScoreText(*ev.score) : std::string(), match_score, tokens,
                ev.detail});
  }
  return w.Take();
}

std::string ExportLearningEvidenceCSV(Store& store, int64_t org_class_id, int64_t org_student_id,
                                      std::optional<int64_t> textbook_id) {
  // A class with more evidence than the limit is cut by the list query, not here.
  return LearningEvidenceCSV(
      ListLearningEvidence(store, org_class_id, org_student_id, textbook_id, kEvidenceCSVLimit));
}

}  // namespace orvella::repository
