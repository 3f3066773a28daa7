#include "internal/services/ai/nlquery/executor.h"

#include <algorithm>
#include <cmath>

#include "internal/repository/ai/exam_scores.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/roster/grade_summary.h"
#include "internal/repository/roster/school_stages.h"
#include "internal/repository/roster/school_stats.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/upperstats/upper_stats.h"
#include "internal/services/exams/analytics/builder.h"
#include "internal/services/exams/analytics/score_report.h"
#include "pkg/text/text.h"

namespace orvella::nlquery {
namespace {

using ojson = nlohmann::ordered_json;

Result Table(const std::string& intent, std::vector<std::string> columns, std::vector<Row> rows) {
  Result r;
  r.intent = intent;
  r.MarshalRows(std::move(columns), std::move(rows));
  return r;
}

template <typename T>
std::vector<T> First(const std::vector<T>& v, int limit) {
  return std::vector<T>(v.begin(), v.begin() + std::min<size_t>(v.size(), size_t(limit)));
}

ojson Opt(const std::optional<int64_t>& v) { return v ? ojson(*v) : ojson(nullptr); }

Result SchoolStats(const IntentExecutor& ex, const std::string& intent, int64_t days,
                   int64_t semester_id, int limit) {
  if (ex.mode == "upper") throw IntentError("school stats not available in upper mode");
  const repository::SchoolStatsDetail d =
      repository::GetSchoolStatsDetail(ex.store, days, semester_id);
  std::vector<Row> rows;
  if (intent == "stats_overview") {
    const auto& o = d.overview;
    rows = {{"lesson_count", o.lesson_count},
            {"exam_count", o.exam_count},
            {"session_count", o.session_count},
            {"submission_count", o.submission_count},
            {"finished_sessions", o.finished_sessions}};
    return Table(intent, {"metric", "value"}, std::move(rows));
  }
  if (intent == "stats_trend") {
    for (const auto& t : d.trend) rows.push_back({t.date, t.session_count, t.submission_count});
    return Table(intent, {"date", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "stats_by_lab") {
    for (const auto& l : d.by_lab) rows.push_back({l.lab_name, l.session_count});
    return Table(intent, {"lab_name", "session_count"}, std::move(rows));
  }
  if (intent == "stats_by_class") {
    for (const auto& c : First(d.by_class, limit)) {
      rows.push_back({c.grade, c.class_name, c.session_count, c.submission_count});
    }
    return Table(intent, {"grade", "class_name", "session_count", "submission_count"},
                 std::move(rows));
  }
  if (intent == "stats_by_grade") {
    for (const auto& g : d.by_grade) rows.push_back({g.grade, g.session_count, g.submission_count});
    return Table(intent, {"grade", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "stats_by_month") {
    for (const auto& m : d.by_month) rows.push_back({m.month, m.session_count, m.submission_count});
    return Table(intent, {"month", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "stats_by_subject") {
    for (const auto& s : d.by_subject) {
      rows.push_back({s.subject, s.session_count, s.submission_count});
    }
    return Table(intent, {"subject", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "stats_by_teacher") {
    for (const auto& t : First(d.by_teacher, limit)) {
      rows.push_back({t.teacher_name, t.session_count, t.submission_count, t.reviewed_count});
    }
    return Table(intent, {"teacher_name", "session_count", "submission_count", "reviewed_count"},
                 std::move(rows));
  }
  if (intent == "stats_by_semester") {
    for (const auto& s : d.by_semester) {
      rows.push_back({s.semester_name, s.session_count, s.submission_count});
    }
    return Table(intent, {"semester_name", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "stats_by_experiment") {
    for (const auto& e : First(d.by_experiment, limit)) {
      rows.push_back({e.experiment_name, e.session_count, e.submission_count});
    }
    return Table(intent, {"experiment_name", "session_count", "submission_count"}, std::move(rows));
  }
  throw IntentError("unsupported stats intent");
}

Result ListSemesters(const IntentExecutor& ex) {
  std::vector<Row> rows;
  for (const repository::SchoolSemester& s : repository::ListSchoolSemesters(ex.store)) {
    rows.push_back({s.id, s.name, repository::FormatCalendarDay(s.start_date),
                    repository::FormatCalendarDay(s.end_date), s.is_current});
  }
  return Table("list_semesters", {"id", "name", "start_date", "end_date", "is_current"},
               std::move(rows));
}

Result SchoolOrgScale(const IntentExecutor& ex) {
  if (ex.mode == "upper") throw IntentError("school org scale only in school mode");
  const repository::SchoolOrgScale s = repository::GetSchoolOrgScale(ex.store);
  return Table("school_org_scale", {"metric", "value"},
               {{"班级数", s.class_count},
                {"学生数", s.student_count},
                {"教师数", s.teacher_count},
                {"学院数", s.college_count}});
}

Result AskForExam(const std::string& intent) {
  Result r;
  r.intent = intent;
  r.clarification = "您问的是哪场考试？请点击选择：";
  return r;
}

const std::vector<std::string> kAnalyticsColumns = {"title",      "examined_count", "pass_count",
                                                    "fail_count", "avg_score",      "max_score",
                                                    "min_score",  "pass_line"};

Result ExamAnalytics(const IntentExecutor& ex, int64_t exam_task_id) {
  const std::string intent = "exam_analytics_summary";
  if (exam_task_id <= 0) return AskForExam(intent);
  try {
    const examanalytics::Report rep =
        examanalytics::Builder(ex.store).BuildForExamTask(exam_task_id, "", {});
    return Table(intent, kAnalyticsColumns,
                 {{rep.title, rep.examined_count, rep.pass_count, rep.fail_count,
                   Round2(rep.avg_score), Opt(rep.max_score), Opt(rep.min_score), rep.pass_line}});
  } catch (...) {
    const std::exception_ptr built = std::current_exception();
    try {
      const repository::ExamScoreFigures f =
          repository::GetExamScoreFigures(ex.store, exam_task_id);
      if (f.examined_count == 0) throw repository::NotFound();
      return Table(intent, kAnalyticsColumns,
                   {{f.title, f.examined_count, f.pass_count, f.examined_count - f.pass_count,
                     Round2(f.avg_score.value_or(0)), Opt(f.max_score), Opt(f.min_score), 60}});
    } catch (...) {
      // The fallback's failure stays hidden: the report's own error is the answer.
      std::rethrow_exception(built);
    }
  }
}

Result ExamScoreReport(const IntentExecutor& ex, int64_t exam_task_id) {
  const std::string intent = "exam_score_report";
  if (exam_task_id <= 0) return AskForExam(intent);
  const std::vector<std::string> columns = {"class_name", "paper_name", "examined_count",
                                            "avg_score",  "pass_count", "fail_count"};
  try {
    const examanalytics::ScoreReport rep = examanalytics::BuildScoreReport(ex.store, exam_task_id);
    std::vector<Row> rows;
    for (const auto& r : rep.rows) {
      rows.push_back({r.class_name, r.paper_name, r.examined_count, Round2(r.avg_score),
                      r.pass_count, r.fail_count});
    }
    return Table(intent, columns, std::move(rows));
  } catch (...) {
    const std::exception_ptr built = std::current_exception();
    try {
      const auto groups = repository::ListExamScoreClassRows(ex.store, exam_task_id);
      if (groups.empty()) throw repository::NotFound();
      std::vector<Row> rows;
      for (const auto& g : groups) {
        rows.push_back(
            {g.class_label, "", g.examined_count, g.avg_score, g.pass_count, g.fail_count});
      }
      return Table(intent, columns, std::move(rows));
    } catch (...) {
      std::rethrow_exception(built);
    }
  }
}

Result ExamGradingStats(const IntentExecutor& ex, int64_t exam_task_id) {
  const std::string intent = "exam_grading_stats";
  if (exam_task_id <= 0) return AskForExam(intent);
  const auto stats = repository::GetExamTasksGradingStats(ex.store, {exam_task_id});
  int total = 0, reviewed = 0;
  if (auto it = stats.find(exam_task_id); it != stats.end()) {
    total = it->second.submission_total;
    reviewed = it->second.submission_reviewed;
  }
  return Table(intent, {"submission_total", "submission_reviewed", "submission_pending"},
               {{total, reviewed, std::max(total - reviewed, 0)}});
}

Result OrgGradeSummary(const IntentExecutor& ex, const QueryInput& caller) {
  repository::OrgGradeSummaryFilter filter;
  filter.user_id = caller.user_id;
  filter.is_admin = caller.role == "admin";
  filter.limit = 100;
  std::vector<Row> rows;
  for (const auto& r : repository::ListOrgGradeSummary(ex.store, filter)) {
    rows.push_back({r.college_name, r.major_name, r.org_class_name, r.student_name,
                    r.score ? std::to_string(*r.score) : std::string(), r.status});
  }
  return Table("org_grade_summary",
               {"college", "major", "class_name", "student_name", "score", "status"},
               std::move(rows));
}

Result UpperStats(const IntentExecutor& ex, const std::string& intent, int64_t days, int limit) {
  if (ex.mode != "upper") throw IntentError("upper stats only in upper mode");
  if (intent == "upper_org_scale") {
    const repository::UpperOrgScale s = repository::GetUpperOrgScale(ex.store, days);
    return Table(intent, {"metric", "value"},
                 {{"school_count", s.school_count},
                  {"synced_class_count", s.class_count},
                  {"enrolled_student_count", "需在学校管理端查询"}});
  }
  const repository::UpperStatsDetail d =
      repository::GetUpperStatsDetail(ex.store, {.days = days, .child = 0, .admitted = {}});
  std::vector<Row> rows;
  if (intent == "upper_stats_overview") {
    return Table(intent, {"metric", "value"},
                 {{"school_count", d.overview.school_count},
                  {"session_count", d.overview.session_count},
                  {"submission_count", d.overview.submitted_total}});
  }
  if (intent == "upper_stats_by_school") {
    for (const auto& s : d.by_school) {
      rows.push_back({s.school_name, s.session_count, s.submitted_total});
    }
    return Table(intent, {"school_name", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "upper_stats_by_class") {
    for (const auto& c : First(d.by_class, limit)) {
      rows.push_back({c.grade, c.class_name, c.session_count, c.submission_count});
    }
    return Table(intent, {"grade", "class_name", "session_count", "submission_count"},
                 std::move(rows));
  }
  if (intent == "upper_stats_by_grade") {
    for (const auto& g : d.by_grade) rows.push_back({g.grade, g.session_count, g.submission_count});
    return Table(intent, {"grade", "session_count", "submission_count"}, std::move(rows));
  }
  if (intent == "upper_stats_by_subject") {
    for (const auto& s : d.by_subject) {
      rows.push_back({s.subject, s.session_count, s.submission_count});
    }
    return Table(intent, {"subject", "session_count", "submission_count"}, std::move(rows));
  }
  throw IntentError("unsupported upper intent");
}

bool IsSchoolStats(std::string_view i) {
  for (std::string_view s : {"stats_overview", "stats_trend", "stats_by_lab", "stats_by_class",
                             "stats_by_grade", "stats_by_month", "stats_by_subject",
                             "stats_by_teacher", "stats_by_semester", "stats_by_experiment"}) {
    if (i == s) return true;
  }
  return false;
}

bool IsUpperStats(std::string_view i) {
  for (std::string_view s :
       {"upper_stats_overview", "upper_stats_by_school", "upper_stats_by_class",
        "upper_stats_by_grade", "upper_stats_by_subject", "upper_org_scale"}) {
    if (i == s) return true;
  }
  return false;
}

}  // namespace

double Round2(double x) { return std::floor(x * 100 + 0.5) / 100; }

Result IntentExecutor::Execute(const IntentParams* p, const QueryInput& caller) const {
  if (p == nullptr) throw IntentError("empty intent");
  const int64_t days = (p->days == 0 && p->semester_id <= 0) ? 30 : p->days;
  const int limit = p->limit > 0 ? p->limit : 20;
  const std::string& intent = p->intent;
  if (IsSchoolStats(intent)) return SchoolStats(*this, intent, days, p->semester_id, limit);
  if (intent == "list_semesters") return ListSemesters(*this);
  if (intent == "school_org_scale") return SchoolOrgScale(*this);
  if (intent == "exam_analytics_summary") return ExamAnalytics(*this, p->exam_task_id);
  if (intent == "exam_score_report") return ExamScoreReport(*this, p->exam_task_id);
  if (intent == "exam_grading_stats") return ExamGradingStats(*this, p->exam_task_id);
  if (intent == "org_grade_summary") return OrgGradeSummary(*this, caller);
  if (IsUpperStats(intent)) return UpperStats(*this, intent, days, limit);
  throw IntentError("unknown intent " + text::Quote(intent));
}

}  // namespace orvella::nlquery
