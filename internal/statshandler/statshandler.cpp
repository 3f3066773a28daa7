/*
 * Serves semester editing and the teaching statistics, the latter as JSON or as a CSV download.
 * Create and update share one body parser, and both statistics routes share one query parser, so
 * each pair reads its input alike. Each route calls the repository inside a try block and turns a
 * throw into a reply: a missing record into 404 where an id picks the semester to change, other
 * standard exceptions into a logged 500.
 */
#include "internal/statshandler/statshandler.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/roster/school_stats.h"
#include "internal/repository/roster/semesters.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "pkg/text/text.h"

namespace orvella::statshandler {
namespace {

using repository::SchoolSemester;
using TimePoint = std::chrono::system_clock::time_point;

constexpr int64_t kDefaultDays = 30;

// Folds unreadable text into 0, so a path id such as "abc" reaches the repository as id 0 instead
// of being refused here.
int64_t ParseInt(std::string_view s) { return text::ParseInt64(s).value_or(0); }

// The client gets only the short reply text; the exception's own message goes to the log.
void Fail500(web::Context& c, std::string_view reply, const std::exception& e) {
  log::Error("semesters and statistics", {{"error", std::string(reply)}, {"cause", e.what()}});
  c.Error(500, reply);
}

// The body of create and update, bound and checked; answers and returns nothing on failure.
struct SemesterRequest {
  std::string name;
  TimePoint start_date;
  TimePoint end_date;
  bool is_current = false;
};

// Stops at the first fault, in the order binder, start day, end day, day order. When it returns
// nothing the reply is already written, so callers must return without answering again.
std::optional<SemesterRequest> BindSemester(web::Context& c) {
  std::string name, start, end;
  bool is_current = false;
  web::Binder b(c);
  b.Text("name", name).Required();
  b.Text("start_date", start).Required();
  b.Text("end_date", end).Required();
  b.Bool("is_current", is_current);
  if (!b.Ok()) {
    b.Fail();
    return std::nullopt;
  }
  std::optional<TimePoint> start_day = repository::ParseCalendarDay(start);
  if (!start_day) {
    c.Error(400, "invalid start_date");
    return std::nullopt;
  }
  std::optional<TimePoint> end_day = repository::ParseCalendarDay(end);
  if (!end_day) {
    c.Error(400, "invalid end_date");
    return std::nullopt;
  }
  // Equal days pass, so a semester may start and end on the same day.
  if (*end_day < *start_day) {
    c.Error(400, "end_date before start_date");
    return std::nullopt;
  }
  return SemesterRequest{std::move(name), *start_day, *end_day, is_current};
}

// "days": 30 when absent, 0 when not a number. "semester_id": 0 when absent or not a number.
struct StatsQuery {
  int64_t days = kDefaultDays;
  int64_t semester_id = 0;
};

StatsQuery ReadStatsQuery(const web::Context& c) {
  StatsQuery q;
  // QueryOpt tells a missing key from a present one: no "days" keeps 30, "days=7" gives 7 and
  // "days=abc" gives 0. semester_id needs no such split, as absent and unreadable both mean 0.
  if (std::optional<std::string> days = c.req().QueryOpt("days")) q.days = ParseInt(*days);
  q.semester_id = ParseInt(c.Query("semester_id"));
  return q;
}

}  // namespace

void Handler::ListSemesters(web::Context& c) const {
  try {
    // Starts as an array so that a store without semesters answers "items": [] and not null.
    web::ojson items = web::ojson::array();
    for (const auto& s : repository::ListSchoolSemesters(*store)) items.push_back(s);
    c.JSON(200, web::ojson{{"items", std::move(items)}});
  } catch (const std::exception& e) {
    Fail500(c, "list failed", e);
  }
}

void Handler::CreateSemester(web::Context& c) const {
  std::optional<SemesterRequest> req = BindSemester(c);
  if (!req) return;
  try {
    c.JSON(200, web::ojson(repository::CreateSchoolSemester(*store, req->name, req->start_date,
                                                            req->end_date, req->is_current)));
  } catch (const std::exception& e) {
    Fail500(c, "create failed", e);
  }
}

// Only the name and the two days go to the repository; is_current, bound by the shared parser, has
// no effect on this route.
void Handler::UpdateSemester(web::Context& c) const {
  std::optional<SemesterRequest> req = BindSemester(c);
  if (!req) return;
  try {
    c.JSON(200, web::ojson(repository::UpdateSchoolSemester(
                    *store, ParseInt(c.Param("id")), req->name, req->start_date, req->end_date)));
  } catch (const repository::NotFound&) {
    // Handlers are tried from top to bottom, so the NotFound case stays above the general one,
    // which would take any exception derived from std::exception and answer 500.
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    Fail500(c, "update failed", e);
  }
}

void Handler::SetCurrentSemester(web::Context& c) const {
  try {
    c.JSON(200, web::ojson(repository::SetCurrentSchoolSemester(*store, ParseInt(c.Param("id")))));
  } catch (const repository::NotFound&) {
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    Fail500(c, "set current failed", e);
  }
}

void Handler::DeleteSemester(web::Context& c) const {
  try {
    repository::DeleteSchoolSemester(*store, ParseInt(c.Param("id")));
    c.JSON(200, web::ojson{{"ok", true}});
  } catch (const repository::NotFound&) {
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    Fail500(c, "delete failed", e);
  }
}

void Handler::Detail(web::Context& c) const {
  StatsQuery q = ReadStatsQuery(c);
  try {
    c.JSON(200, web::ojson(repository::GetSchoolStatsDetail(*store, q.days, q.semester_id)));
  } catch (const std::exception& e) {
    Fail500(c, "stats failed", e);
  }
}

void Handler::ExportCSV(web::Context& c) const {
  StatsQuery q = ReadStatsQuery(c);
  // Declared outside the try so that the report is complete before a header is set; a failed read
  // then answers a plain 500 with no attachment name on it.
  repository::SchoolStatsDetail d;
  try {
    d = repository::GetSchoolStatsDetail(*store, q.days, q.semester_id);
  } catch (const std::exception& e) {
    Fail500(c, "export failed", e);
    return;
  }
  // The name follows the requested days and does not show a semester_id: days=7 gives
  // school_stats_7d.csv with or without a semester.
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(StatsFileName(q.days)));
  c.Data(200, csv::kContentType, StatsCSV(d));
}

std::string StatsFileName(int64_t days) {
  if (days < 1) return "school_stats_all.csv";
  return "school_stats_" + std::to_string(days) + "d.csv";
}

std::string StatsCSV(const repository::SchoolStatsDetail& d) {
  csv::Writer w(csv::WriteOptions{.crlf = false});
  // The views may point at temporaries, such as the joined grade and class name. These live until
  // the call ends, so row must write them at once and not keep them.
  auto row = [&w](std::string_view section, std::string_view key, int64_t value,
                  std::string_view extra) {
    w.WriteRow({section, key, std::to_string(value), extra});
  };
  auto count = [](int64_t n) { return std::to_string(n); };
  w.WriteRow({"section", "key", "value", "extra"});
  const auto& o = d.overview;
  row("overview", "lesson_count", o.lesson_count, "");
  row("overview", "exam_count", o.exam_count, "");
  row("overview", "session_count", o.session_count, "");
  row("overview", "submission_count", o.submission_count, "");
  row("overview", "finished_sessions", o.finished_sessions, "");
  // From here on value is the session count and extra the submission count, except that by_teacher
  // packs two counts into extra and by_lab leaves it empty. An empty list adds no rows, so with
  // all lists empty the file is the header and five overview rows.
  for (const auto& r : d.by_subject) {
    row("by_subject", r.subject, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_grade) {
    row("by_grade", r.grade, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_class) {
    row("by_class", r.grade + " " + r.class_name, r.session_count, count(r.submission_count));
  }
  for (const auto& r : d.by_teacher) {
    // The packed text holds a comma, so the writer has to quote it to keep both counts in one
    // cell.
    row("by_teacher", r.teacher_name, r.session_count,
        "submissions=" + count(r.submission_count) + ",reviewed=" + count(r.reviewed_count));
  }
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

}  // namespace orvella::statshandler
