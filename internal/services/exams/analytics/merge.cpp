/*
 * Folds the reports of several schools into one in two phases: a loop adds raw counts into ordered
 * maps, then rates are worked out from the summed counts. Schools' percentages are not averaged,
 * since schools differ in size. The average score is the exception: it is weighted from the
 * summary lines that SchoolSummaryFromReport makes, so a caller has to pass those lines in the
 * same order as the reports. Neither function keeps state between calls or changes its inputs.
 */
#include "internal/services/exams/analytics/merge.h"

#include <algorithm>
#include <map>
#include <optional>

#include "pkg/text/text.h"

namespace orvella::examanalytics {

namespace {}  // namespace

// The report's rate and average are copied as they stand; just the pass rate is worked out here.
// MergeUpperReports later reads examined_count and avg_score back from this line to weight its own
// average.
SchoolReportSummary SchoolSummaryFromReport(int64_t school_id, const std::string& school_code,
                                            const std::string& school_name, const Report& report,
                                            std::chrono::system_clock::time_point synced_at) {
  SchoolReportSummary s;
  s.school_id = school_id;
  s.school_code = school_code;
  s.school_name = school_name;
  s.examined_count = report.examined_count;
  s.objective_correct_rate = report.objective_correct_rate;
  s.avg_score = report.avg_score;
  s.pass_rate = Rate(report.pass_count, report.pass_count + report.fail_count);
  s.synced_at = text::FormatRFC3339(synced_at);
  return s;
}

Report MergeUpperReports(const std::vector<Report>& reports,
                         const std::vector<SchoolReportSummary>& summaries) {
  Report m;
  m.scope = kScopeUpperExamTask;
  if (reports.empty()) {
    m.papers = std::vector<PaperReport>{};
    m.questions = std::vector<QuestionStat>{};
    // This field starts out as an empty list, so it must be reset to come out as null; papers and
    // questions start as none and need the opposite.
    m.weak_questions.reset();
    m.tag_stats.reset();
    return m;
  }
  const Report& first = reports.front();
  m.title = first.title;
  m.subject = first.subject;
  m.grade_level = first.grade_level;
  // Falls back on the school's own task ID when the first report has no upper one. The merged
  // exam_task_id stays unset either way.
  m.upper_exam_task_id = first.upper_exam_task_id ? first.upper_exam_task_id : first.exam_task_id;

  std::map<std::string, int> buckets;  // by label, byte order
  std::map<int64_t, PaperReport> papers;
  std::map<std::string, QuestionStat> questions;  // by key, byte order
  std::map<std::string, ScoringPointStat> points;
  std::optional<int64_t> low;
  std::optional<int64_t> high;
  auto remember = [&](int64_t v) {
    low = low ? std::min(*low, v) : v;
    high = high ? std::max(*high, v) : v;
  };

  for (size_t i = 0; i < reports.size(); ++i) {
    const Report& r = reports[i];
    m.total_seats += r.total_seats;
    m.examined_count += r.examined_count;
    m.absent_count += r.absent_count;
    m.objective_total += r.objective_total;
    m.objective_correct += r.objective_correct;
    m.submissions_reviewed += r.submissions_reviewed;
    m.pass_count += r.pass_count;
    m.fail_count += r.fail_count;
    for (const auto& b : r.score_distribution) buckets[b.label] += b.count;
    if (i < summaries.size()) m.school_breakdown.push_back(summaries[i]);
    if (r.papers) {
      for (const auto& p : *r.papers) {
        // try_emplace copies the paper just when its ID is new, so number, name and subject come
        // from the first report that has it. The nested lists are dropped, as they would show one
        // school's questions beside counts summed over several.
        auto [it, fresh] = papers.try_emplace(p.question_bank_id, p);
        PaperReport& acc = it->second;
        if (fresh) {
          acc.questions.clear();
          acc.weak_questions.reset();
        } else {
          acc.examined_count += p.examined_count;
          acc.objective_total += p.objective_total;
          acc.objective_correct += p.objective_correct;
        }
      }
    }
    if (r.questions) {
      for (const auto& q : *r.questions) {
        auto [it, fresh] = questions.try_emplace(q.key, q);
        QuestionStat& acc = it->second;
        if (fresh) {
          acc.option_stats.clear();
          acc.common_wrong_answers.clear();
        } else {
          acc.answered_count += q.answered_count;
          acc.correct_count += q.correct_count;
          acc.wrong_count += q.wrong_count;
          acc.skipped_count += q.skipped_count;
        }
      }
    }
    for (const auto& s : r.scoring_points) {
      auto [it, fresh] = points.try_emplace(s.scoring_point_id, s);
      if (!fresh) {
        it->second.objective_total += s.objective_total;
        it->second.correct_count += s.correct_count;
        it->second.wrong_count += s.wrong_count;
      }
    }
    if (r.min_score) remember(*r.min_score);
    if (r.max_score) remember(*r.max_score);
  }

  if (m.objective_total > 0)
    m.objective_correct_rate = Rate(m.objective_correct, m.objective_total);
  // With nothing reviewed the average stays 0, even if the lines carry averages. The divisor
  // counts the examined of all reports, the weighted sum just those with a line.
  if (m.submissions_reviewed > 0 && m.examined_count > 0) {
    double weighted = 0;
    for (const auto& s : m.school_breakdown) weighted += s.examined_count * s.avg_score;
    m.avg_score = AverageOf(weighted, m.examined_count);
  }
  m.min_score = low;
  m.max_score = high;
  m.max_total_score = 100;
  m.pass_line = 60;

  if (!papers.empty()) {
    m.papers.emplace();
    for (auto& [id, p] : papers) {
      if (p.objective_total > 0)
        p.objective_correct_rate = Rate(p.objective_correct, p.objective_total);
      m.papers->push_back(std::move(p));
    }
  }
  std::vector<QuestionStat> merged;
  for (auto& [key, q] : questions) {
    if (q.answered_count > 0) {
      q.correct_rate = Rate(q.correct_count, q.answered_count);
      q.error_rate = Rate(q.wrong_count, q.answered_count);
    }
    merged.push_back(std::move(q));
  }
  // Ranks by the rates set in the loop above, and must run before merged is moved from on the next
  // line.
  m.weak_questions = PickWeakQuestions(merged, kWeakQuestionLimit);
  if (!merged.empty()) m.questions = std::move(merged);
  for (auto& [id, s] : points) {
    if (s.objective_total > 0) s.correct_rate = Rate(s.correct_count, s.objective_total);
    m.scoring_points.push_back(std::move(s));
  }
  // Stable, so points with equal rates stay in the ID order of the map.
  std::stable_sort(m.scoring_points.begin(), m.scoring_points.end(),
                   [](const ScoringPointStat& a, const ScoringPointStat& b) {
                     return a.correct_rate < b.correct_rate;
                   });
  for (const auto& [label, count] : buckets) m.score_distribution.push_back({label, count});
  m.tag_stats.reset();
  return m;
}

}  // namespace orvella::examanalytics
