/*
 * Answers an upper exam task's analytics as JSON or CSV from the reports its children have synced.
 * Both endpoints parse the task and child ids and go through Build, which checks access, reads the
 * stored rows of the admitted children and hands them to BuildUpperExamAnalytics. That function
 * does no reading of its own: a child id of 1 or more selects one child's report, anything lower
 * merges the readable ones and adds the semester trend. NoAnalyticsData is the shared signal for
 * nothing to show, and each endpoint turns it into its own 404.
 */
#include "internal/features/upper/analytics/handler.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "internal/services/exams/analytics/merge.h"
#include "internal/services/exams/analytics/stored.h"
#include "internal/services/upper/scope/upperkit.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"

namespace orvella::features::upper::analytics {
namespace {

using examanalytics::Report;

constexpr int kTrendRows = 24;
constexpr char kNoSemester[] = "未指定学期";

// An empty result means the child sent no report or its stored JSON cannot be read. Callers leave
// such a row out, so one bad report does not spoil the others; for the one child asked for, it
// means no data.
std::optional<Report> Parsed(const repository::SyncedExamAnalyticsRow& row) {
  if (row.report_json.empty()) return std::nullopt;  // the child sent none
  try {
    return examanalytics::ReportFromStoredJSON(row.report_json);
  } catch (const std::exception& e) {
    log::Warn("synced analytics report unreadable",
              {{"row_id", row.id}, {"school_id", row.school_id}, {"error", std::string(e.what())}});
    return std::nullopt;
  }
}

examanalytics::SchoolReportSummary LineOf(const repository::SyncedExamAnalyticsRow& row,
                                          const Report& r) {
  return examanalytics::SchoolSummaryFromReport(row.school_id, row.school_code, row.school_name, r,
                                                row.synced_at);
}

std::vector<examanalytics::SemesterTrendPoint> SemesterTrend(
    const std::vector<repository::SyncedExamAnalyticsRow>& rows) {
  struct Sums {
    int count = 0;
    int examined = 0;
    double rate = 0;
    double avg = 0;
  };
  std::map<std::string, Sums> by_semester;
  for (const auto& row : rows) {
    const std::optional<Report> r = Parsed(row);
    if (!r) continue;
    // The entry is created after the report has parsed, so count is at least 1 and the averages
    // below never divide by zero. Rows without a semester name share one group.
    Sums& s = by_semester[row.semester_name.empty() ? kNoSemester : row.semester_name];
    ++s.count;
    s.examined += r->examined_count;
    // A report without a positive rate or score adds nothing to the sum but still counts in the
    // divisor: rates of 0.8 and 0 in one semester average to 0.4.
    if (r->objective_correct_rate > 0) s.rate += r->objective_correct_rate;
    if (r->avg_score > 0) s.avg += r->avg_score;
  }
  std::vector<examanalytics::SemesterTrendPoint> out;
  // The map yields semesters in byte order of their names, not in order of time.
  for (const auto& [name, s] : by_semester) {
    out.push_back({name, s.count, s.examined, s.rate / s.count, s.avg / s.count});
  }
  return out;
}

}  // namespace

// Expects rows already limited to the children the user may see, since it filters nothing by
// jurisdiction. trend_rows matter to the merged report alone.
Report BuildUpperExamAnalytics(const std::vector<repository::SyncedExamAnalyticsRow>& rows,
                               const std::vector<repository::SyncedExamAnalyticsRow>& trend_rows,
                               int64_t task_id, int64_t child) {
  if (rows.empty()) throw NoAnalyticsData();
  if (child >= 1) {
    auto mine = std::find_if(rows.begin(), rows.end(),
                             [child](const auto& row) { return row.school_id == child; });
    if (mine == rows.end()) throw NoAnalyticsData();
    std::optional<Report> r = Parsed(*mine);
    if (!r) throw NoAnalyticsData();
    r->scope = examanalytics::kScopeUpperSchool;
    r->upper_exam_task_id = task_id;
    r->filter_school_id = child;
    if (r->title.empty()) r->title = mine->task_name;
    // The breakdown the child sent is replaced by one line per readable row, its own included, so
    // it can be compared with the others.
    r->school_breakdown.clear();
    for (const auto& row : rows) {
      if (const std::optional<Report> other = Parsed(row)) {
        r->school_breakdown.push_back(LineOf(row, *other));
      }
    }
    return *r;
  }
  std::vector<Report> reports;
  std::vector<examanalytics::SchoolReportSummary> lines;
  for (const auto& row : rows) {
    if (std::optional<Report> r = Parsed(row)) {
      // The line must be taken before the report is moved into the list.
      lines.push_back(LineOf(row, *r));
      reports.push_back(std::move(*r));
    }
  }
  Report merged = examanalytics::MergeUpperReports(reports, lines);
  merged.upper_exam_task_id = task_id;
  if (merged.title.empty()) merged.title = rows.front().task_name;
  merged.semester_trend = SemesterTrend(trend_rows);
  return merged;
}

Report Handler::Build(web::Context& c, int64_t task_id, int64_t child) const {
  // The result is not used, so a refusal has to come as an exception, before any report is read.
  if (child >= 1) upperkit::RequireChildAccess(store, c, child);
  const std::vector<int64_t> admitted = upperkit::AdmittedChildIDs(store, c);
  std::vector<repository::SyncedExamAnalyticsRow> rows, trend;
  try {
    rows = repository::ListSyncedExamAnalyticsByUpperTask(store, task_id, admitted);
  } catch (const std::exception& e) {
    log::Warn("read upper analytics failed",
              {{"task_id", task_id}, {"error", std::string(e.what())}});
    // A failed read looks to the client like a task without data; the log entry is what tells them
    // apart.
    throw NoAnalyticsData();
  }
  // A single child's report carries no trend from here, so the second read is skipped for it.
  if (child < 1 && !rows.empty()) {
    try {
      trend =
          repository::ListSyncedExamAnalyticsSemesterTrend(store, task_id, kTrendRows, admitted);
    } catch (const std::exception& e) {
      // The report goes without its trend.
      log::Warn("read analytics trend failed",
                {{"task_id", task_id}, {"error", std::string(e.what())}});
    }
  }
  return BuildUpperExamAnalytics(rows, trend, task_id, child);
}

void Handler::ExamTaskAnalytics(web::Context& c) const {
  const int64_t task_id = text::ParseInt64(c.Param("id")).value_or(0);
  // A missing or non-numeric school_id becomes 0, which selects the merged report.
  const int64_t child = text::ParseInt64(c.Query("school_id")).value_or(0);
  try {
    c.JSON(200, examanalytics::ToJSON(Build(c, task_id, child)));
  } catch (const NoAnalyticsData& e) {
    throw web::HttpError(404, e.what());
  }
}

void Handler::ExportExamTaskAnalyticsCSV(web::Context& c) const {
  const int64_t task_id = text::ParseInt64(c.Param("id")).value_or(0);
  const int64_t child = text::ParseInt64(c.Query("school_id")).value_or(0);
  std::string body;
  try {
    // Built before any header is set, so a failure does not go out marked as an attachment.
    body = examanalytics::WriteCSV(Build(c, task_id, child));
  } catch (const NoAnalyticsData&) {
    throw web::HttpError(404, "no data");
  }
  std::string name = "upper_exam_analytics_" + std::to_string(task_id);
  // Task 12 with child 3 gives upper_exam_analytics_12_school_3.csv; as the variable parts are
  // numbers, the name needs no quoting.
  if (child >= 1) name += "_school_" + std::to_string(child);
  c.SetHeader("Content-Disposition", "attachment; filename=" + name + ".csv");
  c.Data(200, csv::kContentType, body);
}

}  // namespace orvella::features::upper::analytics
