// The school's teaching statistics: the report as JSON and as a CSV file.
#include "internal/features/roster/statistics/handler.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/roster/school_stats.h"
#include "internal/repository/roster/school_stats_json.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::roster::statistics {
namespace {

constexpr int64_t kDefaultDays = 30;

// "days": 30 when absent, 0 when not a number. "semester_id": 0 when absent or not a number.
struct StatsQuery {
  int64_t days = kDefaultDays;
  int64_t semester_id = 0;
};

StatsQuery ReadStatsQuery(const web::Context& c) {
  StatsQuery q;
  // Presence is tested first, because QueryInt is empty both for a missing key and for bad text:
  // no "days" keeps 30, "days=abc" gives 0 and "days=7" gives 7.
  if (c.req().QueryOpt("days")) q.days = web::QueryInt(c, "days").value_or(0);
  q.semester_id = web::QueryInt(c, "semester_id").value_or(0);
  return q;
}

// The report of the query's scope for the file: an unknown semester fails it like any other
// failure (the route's 500 text), not as a missing record.
repository::SchoolStatsDetail FileReport(repository::Store& store, const StatsQuery& q) {
  try {
    // Only NotFound is translated; any other exception passes through unchanged.
    return repository::GetSchoolStatsDetail(store, q.days, q.semester_id);
  } catch (const repository::NotFound&) {
    // The new type no longer marks a missing record, and the id stays in the text, as in "school
    // stats: no semester 12".
    throw std::runtime_error("school stats: no semester " + std::to_string(q.semester_id));
  }
}

web::ojson ToJSON(const repository::SchoolStatsOverview& o) {
  return web::ojson{{"lesson_count", o.lesson_count},
                    {"exam_count", o.exam_count},
                    {"session_count", o.session_count},
                    {"submission_count", o.submission_count},
                    {"finished_sessions", o.finished_sessions}};
}

web::ojson ToJSON(const repository::SchoolExperimentStatRow& r) {
  return web::ojson{{"experiment_name", r.experiment_name},
                    {"session_count", r.session_count},
                    {"submission_count", r.submission_count}};
}

web::ojson ToJSON(const repository::SchoolLabStatRow& r) {
  return web::ojson{{"lab_name", r.lab_name}, {"session_count", r.session_count}};
}

web::ojson ToJSON(const repository::SchoolMonthStatRow& r) {
  return web::ojson{{"month", r.month},
                    {"session_count", r.session_count},
                    {"submission_count", r.submission_count}};
}

web::ojson ToJSON(const repository::SchoolTrendRow& r) {
  return web::ojson{{"date", r.date},
                    {"session_count", r.session_count},
                    {"submission_count", r.submission_count}};
}

// The overloads above cover the experiment, lab, month and trend rows. The other row types have
// none here, so theirs must be found by argument-dependent lookup.
template <typename T>
web::ojson List(const std::vector<T>& rows) {
  // Without this an empty section would be written as null, the value of a default ojson.
  web::ojson a = web::ojson::array();
  for (const auto& r : rows) a.push_back(ToJSON(r));
  return a;
}

}  // namespace

web::ojson ToJSON(const repository::SchoolStatsDetail& d) {
  // The object keeps the order of insertion, so the order of these assignments is the order in the
  // reply. It differs from the CSV, where the experiments come just before the trend.
  web::ojson j = web::ojson::object();
  j["overview"] = ToJSON(d.overview);
  j["by_experiment"] = List(d.by_experiment);
  j["by_subject"] = List(d.by_subject);
  j["by_grade"] = List(d.by_grade);
  j["by_class"] = List(d.by_class);
  j["by_teacher"] = List(d.by_teacher);
  j["by_lab"] = List(d.by_lab);
  j["by_month"] = List(d.by_month);
  j["by_semester"] = List(d.by_semester);
  j["trend"] = List(d.trend);
  // Taken from the report itself, while the export's file name uses the query's count.
  j["days"] = d.days;
  return j;
}

// An unknown semester is not found.
void Handler::Detail(web::Context& c) const {
  const StatsQuery q = ReadStatsQuery(c);
  // NotFound is left to escape here, unlike in the export, which replaces it first.
  c.JSON(200, ToJSON(repository::GetSchoolStatsDetail(store, q.days, q.semester_id)));
}

void Handler::ExportCSV(web::Context& c) const {
  StatsQuery q = ReadStatsQuery(c);
  // The report is fetched before any header is set, so a failure cannot leave the attachment
  // header on an error reply.
  repository::SchoolStatsDetail d = FileReport(store, q);
  // The name depends on the day count alone: a request with only "semester_id=9" keeps the default
  // and gets "school_stats_30d.csv".
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(StatsFileName(q.days)));
  c.Data(200, csv::kContentType, StatsCSV(d));
}

std::string StatsFileName(int64_t days) {
  // A "days" that is not a number was read as 0, so it ends here as well.
  if (days < 1) return "school_stats_all.csv";
  return "school_stats_" + std::to_string(days) + "d.csv";
}

// Fits every section into the same four columns. Outside the overview, "value" is the session
// count and "extra" holds the submission count, if the section has one.
std::string StatsCSV(const repository::SchoolStatsDetail& d) {
  csv::Writer w(csv::WriteOptions{.crlf = false});
  auto row = [&w](std::string_view section, std::string_view key, int64_t value,
                  std::string_view extra) {
    // The number's text is a temporary that lives until this statement ends, so WriteRow must be
    // done with it when it returns.
    w.WriteRow({section, key, std::to_string(value), extra});
  };
  // "extra" is text while "value" is a number, so counts meant for the last column are converted
  // first.
  auto count = [](int64_t n) { return std::to_string(n); };
  w.WriteRow({"section", "key", "value", "extra"});
  const auto& o = d.overview;
  row("overview", "lesson_count", o.lesson_count, "");
  row("overview", "exam_count", o.exam_count, "");
  row("overview", "session_count", o.session_count, "");
  row("overview", "submission_count", o.submission_count, "");
  row("overview", "finished_sessions", o.finished_sessions, "");
  for (const auto& r : d.by_subject) {
    row("by_subject", r.subject, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_grade) {
    row("by_grade", r.grade, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_class) {
    // Grade and class share the single key column, joined by a space: "G7" and "C1" give "G7 C1".
    row("by_class", r.grade + " " + r.class_name, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_teacher) {
    // Two counts share the last column under their own labels. The comma between them gets the
    // field quoted: "submissions=31,reviewed=10". The teacher's id is not written.
    row("by_teacher", r.teacher_name, r.session_count,
        "submissions=" + count(r.submission_count) + ",reviewed=" + count(r.reviewed_count));
  }
  // Lab rows carry no submission count, so the last column stays empty.
  for (const auto& r : d.by_lab) row("by_lab", r.lab_name, r.session_count, "");
  for (const auto& r : d.by_month) {
    row("by_month", r.month, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_semester) {
    row("by_semester", r.semester_name, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_experiment) {
    row("by_experiment", r.experiment_name, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.trend) row("trend", r.date, r.session_count, count(r.submission_count));
  return w.Take();
}

}  // namespace orvella::features::roster::statistics
