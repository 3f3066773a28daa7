/*
 * Turns the statistics queries into JSON replies and a CSV download. Each request first builds a
 * filter limited to the children the user is admitted to, then runs one repository query and
 * converts its result. The detail reply and the export share the same filter and query, so they
 * differ in form and not in the data asked for.
 */
#include "internal/features/upper/stats/handler.h"

#include <cstdio>
#include <string>
#include <vector>

#include "internal/repository/roster/school_stats_json.h"
#include "internal/services/upper/scope/upperkit.h"
#include "platform/csv/csv.h"

namespace orvella::features::upper::stats {
namespace {

web::ojson ToJSON(const repository::UpperSchoolStatRow& r) {
  return web::ojson{{"school_id", r.school_id},
                    {"school_code", r.school_code},
                    {"school_name", r.school_name},
                    {"session_count", r.session_count},
                    {"lesson_count", r.lesson_count},
                    {"exam_count", r.exam_count},
                    {"submitted_total", r.submitted_total},
                    {"recording_count", r.recording_count}};
}

web::ojson ToJSON(const repository::UpperSchoolLessonStatRow& r) {
  return web::ojson{{"school_id", r.school_id},
                    {"school_code", r.school_code},
                    {"school_name", r.school_name},
                    {"session_count", r.session_count},
                    {"submission_count", r.submission_count}};
}

web::ojson ToJSON(const repository::UpperExperimentStatRow& r) {
  return web::ojson{{"experiment_name", r.experiment_name},
                    {"session_count", r.session_count},
                    {"submitted_total", r.submitted_total}};
}

web::ojson ToJSON(const repository::UpperTrendRow& r) {
  return web::ojson{
      {"date", r.date}, {"session_count", r.session_count}, {"submitted_total", r.submitted_total}};
}

// The row type picks the ToJSON overload, which must be declared above or be found through the
// namespace of T. No rows give an empty array, not null.
template <typename T>
web::ojson List(const std::vector<T>& rows) {
  web::ojson a = web::ojson::array();
  for (const T& r : rows) a.push_back(ToJSON(r));
  return a;
}

// The format must take exactly two %lld values, hence the casts. With the pair format below, 12
// and 340 give "sessions=12,submitted=340"; the longest result is 61 bytes with its terminator and
// fits the buffer.
std::string Counts(const char* format, int64_t a, int64_t b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, static_cast<long long>(a), static_cast<long long>(b));
  return buf;
}

}  // namespace

// Serves as the whole reply of Stats and as the "overview" member of the detail, so a changed key
// shows in both.
web::ojson ToJSON(const repository::UpperStats& s) {
  return web::ojson{{"school_count", s.school_count},       {"session_count", s.session_count},
                    {"lesson_count", s.lesson_count},       {"exam_count", s.exam_count},
                    {"submitted_total", s.submitted_total}, {"recording_count", s.recording_count}};
}

web::ojson ToJSON(const repository::UpperStatsDetail& d) {
  web::ojson j = web::ojson::object();
  j["overview"] = ToJSON(d.overview);
  j["by_school"] = List(d.by_school);
  j["by_school_lesson"] = List(d.by_school_lesson);
  j["by_experiment"] = List(d.by_experiment);
  j["by_semester"] = List(d.by_semester);
  j["by_subject"] = List(d.by_subject);
  j["by_grade"] = List(d.by_grade);
  j["by_class"] = List(d.by_class);
  j["by_teacher"] = List(d.by_teacher);
  j["trend"] = List(d.trend);
  j["days"] = d.days;
  return j;
}

// Flattens sections of different shapes into one three-column table: the overview has one plain
// number per row, the other sections pack their counts into a single value. Those values contain
// commas, so they must go through the writer as one field.
std::string StatsCSV(const repository::UpperStatsDetail& d) {
  csv::Writer w({.crlf = false});
  w.WriteRow({"section", "key", "value"});
  const repository::UpperStats& o = d.overview;
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, int64_t>>{{"school_count", o.school_count},
                                                    {"session_count", o.session_count},
                                                    {"lesson_count", o.lesson_count},
                                                    {"exam_count", o.exam_count},
                                                    {"submitted_total", o.submitted_total},
                                                    {"recording_count", o.recording_count}}) {
    w.WriteRow({"overview", key, std::to_string(value)});
  }
  for (const auto& r : d.by_school) {
    // Five labels take 48 bytes and five 64-bit counts at most 100, so 149 with the terminator
    // fit. snprintf cuts longer text silently: another count needs a larger buffer.
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "sessions=%lld,lessons=%lld,exams=%lld,submitted=%lld,recordings=%lld",
                  static_cast<long long>(r.session_count), static_cast<long long>(r.lesson_count),
                  static_cast<long long>(r.exam_count), static_cast<long long>(r.submitted_total),
                  static_cast<long long>(r.recording_count));
    w.WriteRow({"by_school", r.school_name, buf});
  }
  // The "submitted" label stands for submitted_total in the experiment and trend rows and for
  // submission_count in the other sections that use this format.
  constexpr const char* kPair = "sessions=%lld,submitted=%lld";
  for (const auto& r : d.by_experiment) {
    w.WriteRow(
        {"by_experiment", r.experiment_name, Counts(kPair, r.session_count, r.submitted_total)});
  }
  for (const auto& r : d.by_semester) {
    w.WriteRow(
        {"by_semester", r.semester_name, Counts(kPair, r.session_count, r.submission_count)});
  }
  for (const auto& r : d.by_school_lesson) {
    w.WriteRow(
        {"by_school_lesson", r.school_name, Counts(kPair, r.session_count, r.submission_count)});
  }
  for (const auto& r : d.by_subject) {
    w.WriteRow({"by_subject", r.subject, Counts(kPair, r.session_count, r.submission_count)});
  }
  for (const auto& r : d.by_grade) {
    w.WriteRow({"by_grade", r.grade, Counts(kPair, r.session_count, r.submission_count)});
  }
  // Grade and class share the key column, so class "2" of grade "7" becomes "7 2" and stays
  // distinct from class "2" of grade "8".
  for (const auto& r : d.by_class) {
    w.WriteRow({"by_class", r.grade + " " + r.class_name,
                Counts(kPair, r.session_count, r.submission_count)});
  }
  for (const auto& r : d.by_teacher) {
    w.WriteRow({"by_teacher", r.teacher_name, Counts(kPair, r.session_count, r.submission_count)});
  }
  for (const auto& r : d.trend) {
    w.WriteRow({"trend", r.date, Counts(kPair, r.session_count, r.submitted_total)});
  }
  return w.Take();
}

// 30 gives "upper_stats_30d.csv"; 0 and negative values give "upper_stats_all.csv".
std::string StatsCSVName(int64_t days) {
  return days >= 1 ? "upper_stats_" + std::to_string(days) + "d.csv" : "upper_stats_all.csv";
}

// An id below 1 means no single child was asked for, and the access check is skipped. The check's
// result is not used, so it can refuse only by throwing. The admitted children are set in either
// case and bound the query even without a school_id.
repository::UpperStatsFilter Handler::DetailFilter(const web::Context& c) const {
  repository::UpperStatsFilter f;
  f.days = upperkit::DaysQuery(c);
  f.child = upperkit::SchoolIDQuery(c);
  if (f.child >= 1) upperkit::RequireChildAccess(store, c, f.child);
  f.admitted = upperkit::AdmittedChildIDs(store, c);
  return f;
}

// Reads neither "days" nor "school_id": those filter fields keep their defaults, and just the
// admitted children narrow the totals.
void Handler::Stats(web::Context& c) const {
  repository::UpperStatsFilter f;
  f.admitted = upperkit::AdmittedChildIDs(store, c);
  c.JSON(200, ToJSON(repository::GetUpperStatsFiltered(store, f)));
}

void Handler::StatsDetail(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetUpperStatsDetail(store, DetailFilter(c))));
}

void Handler::ExportStatsCSV(web::Context& c) const {
  // The filter is kept because its days also name the file. The body is built before the header is
  // set, so a failing query leaves no attachment header behind.
  const repository::UpperStatsFilter f = DetailFilter(c);
  const std::string body = StatsCSV(repository::GetUpperStatsDetail(store, f));
  c.SetHeader("Content-Disposition", csv::AttachmentDisposition(StatsCSVName(f.days)));
  c.Data(200, csv::kContentType, body);
}

}  // namespace orvella::features::upper::stats
