// The payload records of the pushed events (read by pkg/syncproto) as the stores keep them.
#include "internal/features/sync/push/handler.h"

namespace orvella::features::sync::push {

// Copies the payload field by field into the record the session store takes. The submissions are
// kept apart because a second call writes them, under the id the first one returns.
// SessionFinished must settle the origin in p before it calls this. Nothing is checked here, and a
// field added to the payload has to be copied here too before it can reach the store.
FinishedSession StoredSession(const syncproto::SessionFinishedPayload& p) {
  FinishedSession out;
  // A reference into out, so the assignments below fill the returned record directly.
  repository::SyncedSessionInput& s = out.session;
  s.external_session_id = p.external_session_id;
  s.session_type = p.session_type;
  s.title = p.title;
  s.experiment_name = p.experiment_name;
  s.lab_name = p.lab_name;
  s.grade = p.grade;
  s.class_name = p.class_name;
  s.subject = p.subject;
  s.teacher_name = p.teacher_name;
  s.status = p.status;
  s.duration_minutes = p.duration_minutes;
  s.total_seats = p.total_seats;
  s.submitted = p.submitted;
  s.started_at = p.started_at;
  s.ended_at = p.ended_at;
  // When the payload named no origin, these hold the direct child's own code and name, put there
  // by SessionFinished.
  s.origin_school_code = p.origin_school_code;
  s.origin_school_name = p.origin_school_name;
  // Makes room for the whole list at once: with 40 submissions the loop appends 40 times without
  // the vector growing again.
  out.submissions.reserve(p.submissions.size());
  for (const syncproto::SubmissionSummary& r : p.submissions) {
    // Designated initializers must follow the order in which the struct declares its members, so a
    // new field goes in at its declared place.
    repository::SyncedSubmissionInput sub{.external_id = r.external_id,
                                          .device_id = r.device_id,
                                          .seat_no = r.seat_no,
                                          .status = r.status,
                                          .submitted_at = r.submitted_at,
                                          .score = r.score,
                                          .review_comment = r.review_comment,
                                          .rubric_scores = r.rubric_scores,
                                          .reviewed_at = r.reviewed_at};
    // Files stay nested in their submission, in the payload's order; a submission without files
    // keeps an empty list.
    for (const syncproto::SubmissionFileSummary& f : r.files) {
      // Both checksums and the md5_verified flag pass on as the child reported them; nothing is
      // compared here.
      sub.files.push_back({.external_file_id = f.external_file_id,
                           .file_role = f.file_role,
                           .md5 = f.md5,
                           .server_md5 = f.server_md5,
                           .md5_verified = f.md5_verified,
                           .media_width = f.media_width,
                           .media_height = f.media_height,
                           .video_codec = f.video_codec,
                           .video_duration_ms = f.video_duration_ms,
                           .size_bytes = f.size_bytes,
                           .content_type = f.content_type,
                           .bucket = f.bucket,
                           .object_key = f.object_key});
    }
    // Moved, since sub is built anew on the next pass and its strings and file list need no copy.
    out.submissions.push_back(std::move(sub));
  }
  return out;
}

// Pairs the parsed figures with the payload they were read from. The caller must pass the same
// JSON for both, or the fields and the kept text would disagree.
repository::NodeSummaryInput StoredNodeSummary(const syncproto::NodeOpsSummaryPayload& p,
                                               const nlohmann::json& payload) {
  // A null payload is kept as "{}", so the stored text is a JSON object even then.
  return repository::NodeSummaryInput{.node_kind = p.node_kind,
                                      .node_level = p.node_level,
                                      .node_name = p.node_name,
                                      .child_upper_count = p.child_upper_count,
                                      .child_school_count = p.child_school_count,
                                      .synced_session_count = p.synced_session_count,
                                      .exam_task_count = p.exam_task_count,
                                      .submission_count = p.submission_count,
                                      .lab_terminals_active = p.lab_terminals_active,
                                      .lab_terminals_total = p.lab_terminals_total,
                                      .generated_at = p.generated_at,
                                      .payload_json = payload.is_null() ? "{}" : payload.dump()};
}

// The same pairing for exam progress. The dump holds the whole payload, so keys without a field in
// the parsed record are kept too.
repository::ExamExecutionInput StoredExamExecution(const syncproto::ExamExecutionProgressPayload& p,
                                                   const nlohmann::json& payload) {
  // The counts and submit_rate are the child's own figures; the rate is not worked out again from
  // submitted_count and total_candidates.
  return repository::ExamExecutionInput{.external_exam_task_id = p.external_exam_task_id,
                                        .upper_exam_task_id = p.upper_exam_task_id,
                                        .task_name = p.task_name,
                                        .task_status = p.task_status,
                                        .display_phase = p.display_phase,
                                        .milestone = p.milestone,
                                        .total_candidates = p.total_candidates,
                                        .total_slots = p.total_slots,
                                        .sessions_pending = p.sessions_pending,
                                        .sessions_running = p.sessions_running,
                                        .sessions_finished = p.sessions_finished,
                                        .submitted_count = p.submitted_count,
                                        .online_count = p.online_count,
                                        .submit_rate = p.submit_rate,
                                        .reported_at = p.reported_at,
                                        .payload_json = payload.dump()};
}

}  // namespace orvella::features::sync::push
