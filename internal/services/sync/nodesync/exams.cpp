// Exam progress, the node's terminal figures and exam analytics upward.
#include <utility>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_supervision.h"
#include "internal/repository/examplanning/exam_dispatch.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/nodesync/outbound_log.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/roster/student_installs.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/services/exams/analytics/builder.h"
#include "internal/services/exams/analytics/report.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/sync/nodesync/service.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"

namespace orvella::nodesync {
namespace {

constexpr auto kThrottleWindow = std::chrono::seconds(15);

std::string CurrentSemesterName(repository::Store& store) {
  try {
    for (const repository::SchoolSemester& s : repository::ListSchoolSemesters(store)) {
      if (s.is_current) return s.name;
    }
  } catch (const std::exception& e) {
    repository::SkipStep("read current semester", e);
    // none
  }
  return "";
}

}  // namespace

void Service::PushExamExecutionProgressNow(const Snapshot& s, int64_t exam_task_id,
                                           const std::string& milestone) {
  repository::ExamTask task = repository::GetExamTask(store_, exam_task_id);
  try {
    repository::EnrichExamTask(store_, task);
  } catch (const std::exception& e) {
    repository::SkipStep("read exam task display status", e, {{"exam_task_id", exam_task_id}});
    task.display_status.clear();
  }
  const repository::ExamSupervisionStats stats = repository::GetExamTaskSupervisionStats(
      store_, exam_task_id,
      [this](const std::vector<std::string>& ids) { return online_.AreOnline(ids); });
  const std::string sent = milestone.empty() ? "heartbeat" : milestone;
  syncproto::ExamExecutionProgressPayload p{.external_exam_task_id = task.id,
                                            .upper_exam_task_id = task.upper_exam_task_id,
                                            .task_name = task.name,
                                            .task_status = task.status,
                                            .display_phase = task.display_status,
                                            .milestone = sent,
                                            .total_candidates = stats.total_candidates,
                                            .total_slots = stats.total_slots,
                                            .sessions_pending = stats.sessions_pending,
                                            .sessions_running = stats.sessions_running,
                                            .sessions_finished = stats.sessions_finished,
                                            .submitted_count = stats.submitted_count,
                                            .online_count = stats.online_count,
                                            .submit_rate = stats.submit_rate,
                                            .reported_at = std::chrono::system_clock::now()};
  for (const repository::ExamSlotSupervisionRow& r : stats.slots) {
    p.slots.push_back({.slot_id = r.slot_id,
                       .slot_no = r.slot_no,
                       .title = r.title,
                       .group_name = r.group_name,
                       .session_id = r.session_id.value_or(0),
                       .session_status = r.session_status,
                       .seat_count = r.seat_count,
                       .submitted_count = r.submitted_count,
                       .online_count = r.online_count,
                       .submit_rate = r.submit_rate});
  }
  const std::string event_id = crypto::Uuid4();
  try {
    s.client->Push(event_id, syncproto::kExamExecutionProgress, syncproto::ToJSON(p));
  } catch (const std::exception&) {
    repository::UpsertExamExecutionSyncLog(store_, exam_task_id, sent, event_id,
                                           repository::kSyncFailed);
    throw;
  }
  repository::UpsertExamExecutionSyncLog(store_, exam_task_id, sent, event_id,
                                         repository::kSyncSuccess);
}

void Service::NotifyExamExecutionProgress(int64_t exam_task_id, std::string_view milestone) {
  if (exam_task_id <= 0 || !Outbound(*snapshot())) return;
  Post([this, exam_task_id, m = std::string(milestone)] {
    NotifyExamExecutionProgressNow(exam_task_id, m);
  });
}

void Service::NotifyExamExecutionProgressNow(int64_t exam_task_id, const std::string& milestone) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!FullOutbound(*s)) return;
  bool skip = false;
  try {
    skip = repository::ShouldThrottleExamExecutionSync(store_, exam_task_id, milestone,
                                                       kThrottleWindow);
  } catch (const std::exception& e) {
    repository::SkipStep("read exam sync throttle", e, {{"exam_task_id", exam_task_id}});
    skip = false;  // the push goes
  }
  if (skip) return;
  try {
    PushExamExecutionProgressNow(*s, exam_task_id, milestone);
  } catch (const std::exception& e) {
    log::Warn("exam progress push failed, queued",
              {{"exam_task_id", exam_task_id}, {"error", std::string(e.what())}});
    repository::EnqueueSyncOutbox(
        store_, kOutboxExamProgress,
        web::ojson{{"exam_task_id", exam_task_id}, {"milestone", milestone}}.dump());
  }
}

void Service::NotifySessionExamProgress(int64_t session_id, std::string_view milestone) {
  if (session_id <= 0 || !Outbound(*snapshot())) return;
  Post([this, session_id, m = std::string(milestone)] {
    int64_t task_id = 0;
    try {
      task_id = repository::GetExamTaskForSession(store_, session_id).id;
    } catch (const repository::NotFound&) {
      return;  // not an exam session of a task
    }
    NotifyExamExecutionProgressNow(task_id, m);
  });
}

void Service::PushExamExecutionProgress(int64_t exam_task_id, const std::string& milestone) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!FullOutbound(*s)) return;
  PushExamExecutionProgressNow(*s, exam_task_id, milestone);
}

int Service::PushActiveExamExecutions() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!FullOutbound(*s)) return 0;
  int pushed = 0;
  for (int64_t id : repository::ListActiveExamTaskIDs(store_)) {
    try {
      PushExamExecutionProgressNow(*s, id, "heartbeat");
      ++pushed;
    } catch (const std::exception& e) {
      log::Warn("exam progress heartbeat failed",
                {{"exam_task_id", id}, {"error", std::string(e.what())}});
      // its log row says "failed"; the next heartbeat tries again
    }
  }
  return pushed;
}

void Service::PushDeviceStats() {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!FullOutbound(*s)) return;
  const repository::InstallationStats st = repository::GetInstallationStats(store_);
  syncproto::DeviceStatsPayload p{.lab_terminals_active = st.lab_terminals_active,
                                  .lab_terminals_total = st.lab_terminals_total,
                                  .byod_active = st.byod_active,
                                  .byod_total = st.byod_total,
                                  .reported_at = std::chrono::system_clock::now()};
  s->client->Push(crypto::Uuid4(), syncproto::kDeviceStats, syncproto::ToJSON(p));
}

void Service::NotifyDeviceStatsChanged() {
  if (!Outbound(*snapshot())) return;
  // Coalesced: one push running and at most one waiting. The waiting one is taken off the queue
  // mark before it reads the figures, so a change during its push queues exactly one more.
  if (device_stats_queued_.exchange(true)) return;
  Post([this] {
    device_stats_queued_ = false;
    PushDeviceStats();
  });
}

void Service::PushExamAnalytics(int64_t exam_task_id) {
  const std::shared_ptr<const Snapshot> s = snapshot();
  if (!FullOutbound(*s)) throw SyncError("sync not enabled");
  const repository::ExamTask task = repository::GetExamTask(store_, exam_task_id);
  examanalytics::Report report =
      examanalytics::Builder(store_).BuildForExamTask(exam_task_id, "", {});
  report.semester_name = CurrentSemesterName(store_);
  syncproto::ExamAnalyticsPayload p{.external_exam_task_id = task.id,
                                    .upper_exam_task_id = task.upper_exam_task_id,
                                    .task_name = task.name,
                                    .semester_name = report.semester_name,
                                    .report = examanalytics::ToJSON(report).dump()};
  s->client->Push(crypto::Uuid4(), syncproto::kExamAnalyticsReport, syncproto::ToJSON(p));
}

void Service::NotifyExamAnalytics(int64_t exam_task_id) {
  if (exam_task_id <= 0 || !Outbound(*snapshot())) return;
  Post([this, exam_task_id] { PushExamAnalytics(exam_task_id); });
}

}  // namespace orvella::nodesync
