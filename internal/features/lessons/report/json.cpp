/*
 * Turns a finished lesson report into its JSON reply, copying figures without computing any. The
 * report's form is built from the smaller ones: buckets fill the two distributions and seat rows
 * fill the list at the end. Times that are not set are left out, while plain figures are written
 * even when they are zero, so a client must expect some keys to be missing.
 */
#include "internal/features/lessons/report/json.h"

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::features::lessons::report {

using repository::LessonReportBucket;
using repository::LessonReportSeatRow;
using repository::LessonSessionReport;

namespace {

// Keeps the order of the buckets, and gives an empty array when there are none. It uses the bucket
// form defined further down, so that one must be declared before this point.
web::ojson BucketsJSON(const std::vector<LessonReportBucket>& buckets) {
  web::ojson out = web::ojson::array();
  for (const auto& b : buckets) out.push_back(ToJSON(b));
  return out;
}

}  // namespace

web::ojson ToJSON(const LessonReportBucket& v) {
  return web::ojson{{"label", v.label}, {"count", v.count}};
}

// A seat without a submission still gets its row: the status and the counts are there, and
// "submitted_at" is missing.
web::ojson ToJSON(const LessonReportSeatRow& v) {
  web::ojson j = web::ojson::object();
  j["seat_no"] = v.seat_no;
  j["device_id"] = v.device_id;
  j["device_status"] = v.device_status;
  j["submission_status"] = v.submission_status;
  web::PutOpt(j, "score", v.score);
  // The optional is tested before it is read, since dereferencing an empty one is undefined
  // behaviour.
  if (v.submitted_at) j["submitted_at"] = text::FormatRFC3339Nano(*v.submitted_at);
  if (v.reviewed_at) j["reviewed_at"] = text::FormatRFC3339Nano(*v.reviewed_at);
  j["file_count"] = v.file_count;
  web::PutOpt(j, "practice_duration_seconds", v.practice_duration_seconds);
  j["hand_raise_count"] = v.hand_raise_count;
  j["hand_raise_handled_count"] = v.hand_raise_handled_count;
  j["flower_count"] = v.flower_count;
  return j;
}

// The key names are what clients read, so renaming a field of the record must not change the text
// here.
web::ojson ToJSON(const LessonSessionReport& v) {
  web::ojson j = web::ojson::object();
  j["session_id"] = v.session_id;
  j["title"] = v.title;
  j["session_type"] = v.session_type;
  j["status"] = v.status;
  j["experiment_name"] = v.experiment_name;
  j["lab_name"] = v.lab_name;
  j["grade"] = v.grade;
  j["class_name"] = v.class_name;
  j["teacher_name"] = v.teacher_name;
  // A session that has not started has neither time, and a running one has only its start; clients
  // should test for the key.
  if (v.started_at) j["started_at"] = text::FormatRFC3339Nano(*v.started_at);
  if (v.ended_at) j["ended_at"] = text::FormatRFC3339Nano(*v.ended_at);
  j["duration_minutes"] = v.duration_minutes;
  j["elapsed_minutes"] = v.elapsed_minutes;
  j["seats_total"] = v.seats_total;
  j["seats_online"] = v.seats_online;
  j["submissions_total"] = v.submissions_total;
  j["submissions_submitted"] = v.submissions_submitted;
  j["submissions_reviewed"] = v.submissions_reviewed;
  j["avg_score"] = v.avg_score;
  // The highest and lowest scores are optional, unlike the average above, which is a plain number
  // and present in each report.
  web::PutOpt(j, "max_score", v.max_score);
  web::PutOpt(j, "min_score", v.min_score);
  j["max_total_score"] = v.max_total_score;
  j["pass_line"] = v.pass_line;
  j["avg_duration_seconds"] = v.avg_duration_seconds;
  j["correct_rate"] = v.correct_rate;
  j["error_rate"] = v.error_rate;
  j["pass_count"] = v.pass_count;
  j["fail_count"] = v.fail_count;
  // Both distributions share one form, a list of label and count pairs, so a new bucket needs no
  // change here.
  j["score_distribution"] = BucketsJSON(v.score_distribution);
  j["duration_distribution"] = BucketsJSON(v.duration_distribution);
  j["recordings_total"] = v.recordings_total;
  j["recordings_ready"] = v.recordings_ready;
  j["broadcasts_count"] = v.broadcasts_count;
  j["hand_raises_total"] = v.hand_raises_total;
  j["hand_raises_handled"] = v.hand_raises_handled;
  j["flowers_total"] = v.flowers_total;
  j["students_with_flowers"] = v.students_with_flowers;
  j["peer_review_assignments_total"] = v.peer_review_assignments_total;
  j["peer_review_assignments_submitted"] = v.peer_review_assignments_submitted;
  j["peer_review_participation_rate"] = v.peer_review_participation_rate;
  j["peer_review_avg_score"] = v.peer_review_avg_score;
  j["file_dispatch_tasks_total"] = v.file_dispatch_tasks_total;
  j["file_dispatch_deliveries_total"] = v.file_dispatch_deliveries_total;
  j["file_dispatch_success_rate"] = v.file_dispatch_success_rate;
  // Begun as an array so that a report without seats sends an empty list and not null.
  web::ojson rows = web::ojson::array();
  for (const auto& r : v.seat_rows) rows.push_back(ToJSON(r));
  // Moved, because the list can be long and is not needed again; a copy would duplicate each row.
  j["seat_rows"] = std::move(rows);
  return j;
}

}  // namespace orvella::features::lessons::report
