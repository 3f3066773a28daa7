// The payload records of the pushed events, read into what the stores keep.
#include "internal/features/sync/push/handler.h"
#include "internal/services/sync/downlink/wire_read.h"

namespace orvella::features::sync::push {

using nlohmann::json;
using synckit::WireRecord;

FinishedSession ReadSessionFinished(const json& payload) {
  const WireRecord p(payload);
  FinishedSession out;
  repository::SyncedSessionInput& s = out.session;
  s.external_session_id = p.Int("external_session_id");
  s.session_type = p.Text("session_type");
  s.title = p.Text("title");
  s.experiment_name = p.Text("experiment_name");
  s.lab_name = p.Text("lab_name");
  s.grade = p.Text("grade");
  s.class_name = p.Text("class_name");
  s.subject = p.Text("subject");
  s.teacher_name = p.Text("teacher_name");
  s.status = p.Text("status");
  s.duration_minutes = p.Int("duration_minutes");
  s.total_seats = p.Int("total_seats");
  s.submitted = p.Int("submitted");
  s.started_at = p.Time("started_at");
  s.ended_at = p.Time("ended_at");
  s.origin_school_code = p.Text("origin_school_code");
  s.origin_school_name = p.Text("origin_school_name");
  for (const json& item : p.List("submissions")) {
    const WireRecord r(item);
    repository::SyncedSubmissionInput sub;
    sub.external_id = r.Int("external_id");
    sub.device_id = r.Text("device_id");
    sub.seat_no = r.Text("seat_no");
    sub.status = r.Text("status");
    sub.submitted_at = r.Time("submitted_at");
    sub.score = r.OptInt("score");
    sub.review_comment = r.Text("review_comment");
    sub.rubric_scores = r.Raw("rubric_scores");
    sub.reviewed_at = r.Time("reviewed_at");
    for (const json& file : r.List("files")) {
      const WireRecord f(file);
      repository::SyncedFileInput in;
      in.external_file_id = f.Int("external_file_id");
      in.file_role = f.Text("file_role");
      in.md5 = f.Text("md5");
      in.server_md5 = f.Text("server_md5");
      in.md5_verified = f.Bool("md5_verified");
      in.media_width = f.OptInt("media_width");
      in.media_height = f.OptInt("media_height");
      in.video_codec = f.Text("video_codec");
      in.video_duration_ms = f.OptInt("video_duration_ms");
      in.size_bytes = f.Int("size_bytes");
      in.content_type = f.Text("content_type");
      in.bucket = f.Text("bucket");
      in.object_key = f.Text("object_key");
      sub.files.push_back(std::move(in));
    }
    out.submissions.push_back(std::move(sub));
  }
  return out;
}

repository::NodeSummaryInput ReadNodeOpsSummary(const json& payload) {
  const WireRecord p(payload);
  repository::NodeSummaryInput s;
  p.Text("node_code");
  s.node_kind = p.Text("node_kind");
  s.node_level = p.Text("node_level");
  s.node_name = p.Text("node_name");
  s.generated_at = p.Time("generated_at");
  s.child_upper_count = p.Int("child_upper_count");
  s.child_school_count = p.Int("child_school_count");
  s.synced_session_count = p.Int("synced_session_count");
  s.exam_task_count = p.Int("exam_task_count");
  s.submission_count = p.Int("submission_count");
  s.lab_terminals_active = p.Int("lab_terminals_active");
  s.lab_terminals_total = p.Int("lab_terminals_total");
  p.List("subtree");
  s.payload_json = payload.is_null() ? "{}" : payload.dump();
  return s;
}

repository::ExamExecutionInput ReadExamExecution(const json& payload) {
  const WireRecord p(payload);
  repository::ExamExecutionInput e;
  e.external_exam_task_id = p.Int("external_exam_task_id");
  e.upper_exam_task_id = p.OptInt("upper_exam_task_id");
  e.task_name = p.Text("task_name");
  e.task_status = p.Text("task_status");
  e.display_phase = p.Text("display_phase");
  e.milestone = p.Text("milestone");
  e.total_candidates = p.Int("total_candidates");
  e.total_slots = p.Int("total_slots");
  e.sessions_pending = p.Int("sessions_pending");
  e.sessions_running = p.Int("sessions_running");
  e.sessions_finished = p.Int("sessions_finished");
  e.submitted_count = p.Int("submitted_count");
  e.online_count = p.Int("online_count");
  e.submit_rate = p.Float("submit_rate");
  e.reported_at = p.Time("reported_at");
  for (const json& slot : p.List("slots")) static_cast<void>(WireRecord(slot));
  e.payload_json = payload.dump();
  return e;
}

}  // namespace orvella::features::sync::push
