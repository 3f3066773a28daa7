// Finished sessions upward: the push of one session with its submissions, the relay of a
// child's session by an upper node, and the pushes on demand.
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/nodesync/outbound_log.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/submission.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/repository/upper/synced_sessions.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nodesync {
namespace {

std::vector<syncproto::SubmissionSummary> BuildSubmissionSummaries(
    const std::vector<repository::Submission>& subs) {
  std::vector<syncproto::SubmissionSummary> out;
  out.reserve(subs.size());
  for (const repository::Submission& s : subs) {
    syncproto::SubmissionSummary x{.external_id = s.id,
                                   .device_id = s.device_id,
                                   .seat_no = s.seat_no,
                                   .status = s.status,
                                   .submitted_at = s.submitted_at,
                                   .score = s.score,
                                   .review_comment = s.review_comment,
                                   .rubric_scores = s.rubric_scores,
                                   .reviewed_at = s.reviewed_at};
    for (const repository::SubmissionFile& f : s.files) {
      x.files.push_back({.external_file_id = f.id,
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
    out.push_back(std::move(x));
  }
  return out;
}

std::string SessionOutboxPayload(int64_t session_id) {
  return web::ojson{{"session_id", session_id}}.dump();
}

}  // namespace

void Service::PushSessionNow(const Snapshot& s, int64_t session_id) {
  repository::Session sess;
  try {
    sess = repository::GetSession(store_, session_id);
  } catch (const repository::NotFound& e) {
    throw SessionNotPushable(e.what());  // the load's refusal as it is: "not found"
  }
  if (sess.status != "finished") throw SessionNotPushable("session is not finished");
  int64_t seats = 0;
  try {
    seats = static_cast<int64_t>(repository::ListSessionDevices(store_, session_id).size());
  } catch (const std::exception& e) {
    repository::SkipStep("count session seats", e, {{"session_id", session_id}});
    // counts as 0
  }
  std::vector<repository::Submission> subs;
  try {
    subs = repository::ListSubmissionsBySession(store_, session_id);
  } catch (const std::exception& e) {
    repository::SkipStep("list session submissions", e, {{"session_id", session_id}});
    // counts as none
  }
  int64_t submitted = 0;
  for (const auto& sub : subs) {
    if (sub.status == "submitted" || sub.status == "reviewed") ++submitted;
  }
  syncproto::SessionFinishedPayload p{
      .external_session_id = sess.id,
      .session_type = sess.session_type,
      .title = sess.title,
      .experiment_name = sess.experiment_name,
      .lab_name = sess.lab_name,
      .grade = sess.grade,
      .class_name = sess.class_name,
      .teacher_name = sess.teacher_name.empty() ? "未指定" : sess.teacher_name,
      .status = sess.status,
      .duration_minutes = sess.duration_minutes,
      .total_seats = seats,
      .submitted = submitted,
      .started_at = sess.started_at,
      .ended_at = sess.ended_at,
      .submissions = BuildSubmissionSummaries(subs),
      .origin_school_code = s.cfg.school_code,
      .origin_school_name = text::TrimSpace(NodeSettingOr(store_, "site_name", ""))};
  if (sess.experiment_id) {
    try {
      p.subject = repository::GetExperiment(store_, *sess.experiment_id).subject;
    } catch (const std::exception& e) {
      repository::SkipStep("read session subject", e, {{"experiment_id", *sess.experiment_id}});
      // no subject
    }
  }
  const std::string event_id = crypto::Uuid4();
  try {
    s.client->Push(event_id, syncproto::kSessionFinished, syncproto::ToJSON(p));
  } catch (const std::exception& e) {
    repository::UpsertSyncOutboundLog(store_, session_id, event_id, repository::kSyncFailed,
                                      e.what());
    throw;
  }
  repository::UpsertSyncOutboundLog(store_, session_id, event_id, repository::kSyncSuccess, "");
}

void Service::NotifySessionFinished(int64_t session_id) {
  if (session_id <= 0 || mode_ != "school" || !Outbound(*snapshot())) return;
  Post([this, session_id] {
    const std::shared_ptr<const Snapshot> s = snapshot();
    if (!Outbound(*s)) return;
    if (UploadMode() == "summary") {
      BuildAndPushOpsSummary();
      return;
    }
    const std::string scope = DefaultUploadScope();
    try {
      PushSessionNow(*s, session_id);
    } catch (const std::exception& e) {
      // One outbox row per session retries it with back-off.
      repository::UpsertSyncOutboundLog(store_, session_id, "", repository::kSyncFailed, e.what());
      repository::EnqueueSyncOutboxOnce(store_, kOutboxSessionFinished, "session_id", session_id,
                                        SessionOutboxPayload(session_id));
      return;
    }
    PushSessionAttachments(session_id, scope, std::nullopt, std::nullopt);
  });
}

void Service::PushSessionAttachments(int64_t session_id, const std::string& scope,
                                     std::optional<bool> recording_sync,
                                     std::optional<bool> submission_file_sync) {
  PostUpload([this, session_id, scope, recording_sync, submission_file_sync] {
    const std::shared_ptr<const Snapshot> s = snapshot();
    if (mode_ != "school" || !FullOutbound(*s)) return;
    if (recording_sync.value_or(s->cfg.recording_sync) && s->cfg.recording_sync) {
      UploadSessionRecordings(*s, session_id);
    }
    if (submission_file_sync.value_or(s->cfg.submission_file_sync) && s->cfg.submission_file_sync &&
        scope != "metadata_only") {
      UploadSessionSubmissionFiles(*s, session_id, scope);
    }
  });
}

void Service::PushSession(int64_t session_id, const std::string& scope,
                          std::optional<bool> recording_sync,
                          std::optional<bool> submission_file_sync) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (mode_ != "school" || !FullOutbound(*s)) throw SyncError("sync not enabled");
  const std::string use = scope.empty() ? DefaultUploadScope() : scope;
  PushSessionNow(*s, session_id);
  PushSessionAttachments(session_id, use, recording_sync, submission_file_sync);
}

int Service::PushPending() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!FullOutbound(*s)) throw SyncError("sync not enabled or not in full mode");
  if (mode_ == "upper") return PushPendingSyncedSessions();
  const std::string scope = DefaultUploadScope();
  int pushed = 0;
  for (int64_t id : repository::ListUnsyncedFinishedSessions(store_)) {
    try {
      PushSessionNow(*s, id);
    } catch (const std::exception& e) {
      log::Warn("session push failed", {{"session_id", id}, {"error", std::string(e.what())}});
      continue;  // its log row says why
    }
    PushSessionAttachments(id, scope, std::nullopt, std::nullopt);
    ++pushed;
  }
  return pushed;
}

int Service::PushPendingSyncedSessions() {
  if (mode_ != "upper" || !FullOutboundEnabled()) throw SyncError("upper full sync not enabled");
  int relayed = 0;
  for (const repository::SyncedSession& c : repository::ListSyncedSessions(store_, 0)) {
    repository::RegisteredSchool child;
    child.id = c.school_id;
    child.school_code = c.school_code;
    child.name = c.school_name;
    const syncproto::SessionFinishedPayload p{.external_session_id = c.external_session_id,
                                              .session_type = c.session_type,
                                              .title = c.title,
                                              .experiment_name = c.experiment_name,
                                              .lab_name = c.lab_name,
                                              .grade = c.grade,
                                              .class_name = c.class_name,
                                              .subject = c.subject,
                                              .teacher_name = c.teacher_name,
                                              .status = c.status,
                                              .duration_minutes = c.duration_minutes,
                                              .total_seats = c.total_seats,
                                              .submitted = c.submitted,
                                              .started_at = c.started_at,
                                              .ended_at = c.ended_at,
                                              .origin_school_code = c.origin_school_code,
                                              .origin_school_name = c.origin_school_name};
    try {
      ForwardSessionNow(child, p);
      ++relayed;
    } catch (const std::exception& e) {
      log::Warn("session relay failed",
                {{"external_session_id", p.external_session_id}, {"error", std::string(e.what())}});
      // its relay record says why
    }
  }
  return relayed;
}

void Service::ForwardSessionNow(const repository::RegisteredSchool& child,
                                syncproto::SessionFinishedPayload payload) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (mode_ == "school" || !FullOutbound(*s)) return;
  if (text::TrimSpace(s->cfg.sync_token).empty() || text::TrimSpace(s->cfg.upper_url).empty()) {
    throw SyncError("not registered to upper");
  }
  if (text::TrimSpace(payload.origin_school_code).empty()) {
    payload.origin_school_code = child.school_code;
  }
  if (text::TrimSpace(payload.origin_school_name).empty()) {
    payload.origin_school_name = child.name;
  }
  try {
    s->client->Push(crypto::Uuid4(), syncproto::kSessionFinished, syncproto::ToJSON(payload));
  } catch (const std::exception& e) {
    try {
      repository::EnqueueSyncOutbox(store_, kOutboxRelay,
                                    web::ojson{{"origin_school_code", payload.origin_school_code},
                                               {"external_session_id", payload.external_session_id},
                                               {"child_code", child.school_code},
                                               {"error", std::string(e.what())}}
                                        .dump());
    } catch (const std::exception& store_error) {
      log::Warn("relay record failed", {{"error", pg::ErrorMessage(store_error)}});
    }
    throw;
  }
}

void Service::ForwardSessionFinished(const repository::RegisteredSchool& child,
                                     syncproto::SessionFinishedPayload payload) {
  if (mode_ != "upper" || !Outbound(*snapshot())) return;
  Post([this, child, p = std::move(payload)]() mutable { ForwardSessionNow(child, std::move(p)); });
}

}  // namespace orvella::nodesync
