// The lesson report of a session, as JSON and as a CSV file. Both compute the report afresh and
// add which seat rows' terminals are online now.
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/lessons/report/handler.h"
#include "internal/features/lessons/report/json.h"
#include "internal/repository/lessonreport/lesson_report.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::report {

using lessonkit::IsOnline;
using lessonkit::OptNumber;
using repository::LessonSessionReport;

namespace {

// The seat number of a seat row; written so that a spreadsheet keeps it as text ("01").
const csv::TextColumns kSeatNoColumn = {1};

// Presence of every seat row's terminal (rows without a terminal ID are not asked); a failed
// lookup reads as offline.
std::map<std::string, bool> ReportOnlineMap(online::Tracker& tracker,
                                            const LessonSessionReport& rep) {
  // Every row goes into the list, one with an empty ID included, so code that reads the resulting
  // map tests device_id for empty before looking it up.
  std::vector<std::string> ids;
  ids.reserve(rep.seat_rows.size());
  for (const auto& r : rep.seat_rows) ids.push_back(r.device_id);
  return lessonkit::Presence(tracker, ids);
}

// Overwrites seats_online with the number of seat rows whose terminal is online. It counts rows,
// not distinct terminals, so two rows with the same online ID add 2. For rows with the IDs "a", ""
// and "b", of which only "a" is online, the result is 1.
void ApplySeatOnlineCounts(LessonSessionReport& rep, const std::map<std::string, bool>& online) {
  int64_t n = 0;
  for (const auto& r : rep.seat_rows) {
    if (!r.device_id.empty() && IsOnline(online, r.device_id)) ++n;
  }
  rep.seats_online = n;
}

// One decimal, as the CSV writes the report's real figures ("0.0", "66.7").
std::string Tenths(double v) { return fmt::format("{:.1f}", v); }

// An absent time becomes an empty string, so its CSV cell stays in place but empty. The offset is
// asked for the instant being written, not for the current time.
std::string ReportTime(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? text::FormatRFC3339(*t, lessonkit::LocalOffset(*t)) : std::string();
}

}  // namespace

void Handler::LessonReport(web::Context& c) const {
  LessonSessionReport rep = repository::GetLessonSessionReport(store, web::PathInt(c));
  // Must run before ToJSON, which reads seats_online from rep. The map is needed for this one call
  // only, so it is passed as a temporary.
  ApplySeatOnlineCounts(rep, ReportOnlineMap(online, rep));
  c.JSON(200, ToJSON(rep));
}

void Handler::ExportLessonReportCSV(web::Context& c) const {
  LessonSessionReport rep = repository::GetLessonSessionReport(store, web::PathInt(c));
  // Kept in a variable because it is used twice, for the total and for the "online" cell of each
  // seat row. One lookup for both keeps the two figures in agreement even if a terminal connects
  // meanwhile.
  const std::map<std::string, bool> on = ReportOnlineMap(online, rep);
  ApplySeatOnlineCounts(rep, on);

  csv::Writer w(csv::WriteOptions{.crlf = false});
  // Writes one three-cell row of the "overview" section; it holds the writer by reference and so
  // works only while w is alive.
  auto overview = [&w](std::string_view key, const std::string& value) {
    w.WriteRow({"overview", key, value});
  };
  auto num = [](int64_t v) { return std::to_string(v); };

  // The file holds two tables one after the other: rows of three cells under this header, then the
  // seat rows under a wider header of their own. The first cell of a row tells which section it
  // belongs to.
  w.WriteRow({"section", "key", "value"});
  overview("session_id", num(rep.session_id));
  overview("title", rep.title);
  overview("session_type", rep.session_type);
  overview("status", rep.status);
  overview("experiment", rep.experiment_name);
  overview("lab", rep.lab_name);
  // Joined by one space whatever the parts hold: "7" and "B" give "7 B", and two empty parts still
  // give a single space.
  overview("grade_class", rep.grade + " " + rep.class_name);
  overview("teacher", rep.teacher_name);
  overview("started_at", ReportTime(rep.started_at));
  overview("ended_at", ReportTime(rep.ended_at));
  overview("elapsed_minutes", num(rep.elapsed_minutes));
  overview("seats_total", num(rep.seats_total));
  overview("seats_online", num(rep.seats_online));
  overview("submissions_submitted", num(rep.submissions_submitted));
  overview("submissions_reviewed", num(rep.submissions_reviewed));
  overview("avg_score", Tenths(rep.avg_score));
  // Without a score the whole row is left out, unlike "started_at" and "ended_at", whose rows stay
  // with an empty value. A reader of the file must look rows up by key, not by position.
  if (rep.max_score) overview("max_score", num(*rep.max_score));
  if (rep.min_score) overview("min_score", num(*rep.min_score));
  overview("max_total_score", num(rep.max_total_score));
  overview("pass_line", num(rep.pass_line));
  overview("avg_duration_seconds", Tenths(rep.avg_duration_seconds));
  overview("correct_rate", Tenths(rep.correct_rate));
  overview("error_rate", Tenths(rep.error_rate));
  overview("pass_count", num(rep.pass_count));
  overview("fail_count", num(rep.fail_count));
  // Here the bucket's label takes the place of the key, and buckets keep the order they have in
  // the report.
  for (const auto& b : rep.score_distribution) {
    w.WriteRow({"score_distribution", b.label, num(b.count)});
  }
  for (const auto& b : rep.duration_distribution) {
    w.WriteRow({"duration_distribution", b.label, num(b.count)});
  }
  // One cell holds both figures, so 3 ready out of 5 is written as "3/5".
  overview("recordings_ready", num(rep.recordings_ready) + "/" + num(rep.recordings_total));
  overview("broadcasts_count", num(rep.broadcasts_count));
  overview("hand_raises_total", num(rep.hand_raises_total));
  overview("hand_raises_handled", num(rep.hand_raises_handled));
  overview("flowers_total", num(rep.flowers_total));
  overview("students_with_flowers", num(rep.students_with_flowers));
  overview("peer_review_assignments_total", num(rep.peer_review_assignments_total));
  overview("peer_review_assignments_submitted", num(rep.peer_review_assignments_submitted));
  overview("peer_review_participation_rate", Tenths(rep.peer_review_participation_rate));
  overview("peer_review_avg_score", Tenths(rep.peer_review_avg_score));
  overview("file_dispatch_tasks_total", num(rep.file_dispatch_tasks_total));
  overview("file_dispatch_deliveries_total", num(rep.file_dispatch_deliveries_total));
  overview("file_dispatch_success_rate", Tenths(rep.file_dispatch_success_rate));

  w.WriteRow({"seat", "seat_no", "device_id", "online", "device_status", "submission_status",
              "score", "submitted_at", "reviewed_at", "file_count", "practice_duration_seconds",
              "hand_raise_count", "hand_raise_handled_count", "flower_count"});
  for (const auto& r : rep.seat_rows) {
    // The same test as in ApplySeatOnlineCounts, so the number of "1" cells equals the
    // "seats_online" figure above.
    const bool is_on = !r.device_id.empty() && IsOnline(on, r.device_id);
    // The 14 cells must follow the order of the seat header. kSeatNoColumn counts from 0, so its 1
    // means the second cell, seat_no; moving that column means changing the constant too.
    w.WriteRow(csv::Row{"seat", r.seat_no, r.device_id, is_on ? "1" : "0", r.device_status,
                        r.submission_status, OptNumber(r.score), ReportTime(r.submitted_at),
                        ReportTime(r.reviewed_at), num(r.file_count),
                        OptNumber(r.practice_duration_seconds), num(r.hand_raise_count),
                        num(r.hand_raise_handled_count), num(r.flower_count)},
               kSeatNoColumn);
  }
  // Nothing is sent until the whole text has been built in memory, so an exception further up
  // leaves no half-written file. Session 42 is offered as "lesson_report_42.csv".
  lessonkit::SendCSV(c, "lesson_report_" + num(rep.session_id) + ".csv", w.Take());
}

}  // namespace orvella::features::lessons::report
