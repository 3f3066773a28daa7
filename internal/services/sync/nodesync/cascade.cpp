// The cascade of what a middle node imported on to its own children.
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/nodesync/exam_task_publications.h"
#include "internal/repository/upper/downlink_audit.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/template_publications.h"
#include "internal/services/sync/nodesync/service.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nodesync {
namespace {

// The audit of a child whose publication could not be made; nothing lost when it fails too.
void AuditFailure(repository::Store& store, const char* kind,
                  const repository::RegisteredSchool& child, const std::exception& e) {
  log::Warn(
      "cascade publication failed",
      {{"kind", std::string(kind)}, {"child", child.school_code}, {"error", pg::ErrorMessage(e)}});
  try {
    repository::UpsertDownlinkAudit(store, kind, 0, &child, repository::kAuditFailed,
                                    "create publication failed", std::nullopt);
  } catch (const std::exception& audit) {
    log::Warn("cascade audit failed", {{"error", pg::ErrorMessage(audit)}});
  }
}

}  // namespace

std::vector<repository::RegisteredSchool> Service::ListCascadeTargets() const {
  const std::string scope = CascadeScope();
  std::vector<repository::RegisteredSchool> out;
  for (const repository::RegisteredSchool& c : repository::ListRegisteredSchools(store_)) {
    if (c.status != "active") continue;
    const std::string kind =
        text::TrimSpace(c.node_kind).empty() ? "school" : text::TrimSpace(c.node_kind);
    if (scope == "uppers" && kind != "upper") continue;
    if (scope == "schools" && kind == "upper") continue;
    out.push_back(c);
  }
  return out;
}

int Service::CascadePublishTemplate(int64_t experiment_id, bool auto_enable) {
  if (mode_ != "upper") return 0;
  const std::vector<repository::RegisteredSchool> targets = ListCascadeTargets();
  if (targets.empty()) throw SyncError("no cascade targets");
  int published = 0;
  for (const repository::RegisteredSchool& t : targets) {
    // Each child on its own: one that fails keeps its "failed" row, the others go on.
    try {
      repository::PublishTemplateToSchools(store_, experiment_id, {t}, auto_enable);
      ++published;
    } catch (const std::exception& e) {
      AuditFailure(store_, repository::kDownlinkTemplate, t, e);
    }
  }
  return published;
}

int Service::CascadePublishExamTask(int64_t exam_task_id) {
  if (mode_ != "upper") return 0;
  const std::vector<repository::RegisteredSchool> targets = ListCascadeTargets();
  if (targets.empty()) throw SyncError("no cascade targets");
  const std::string name = repository::GetExamTask(store_, exam_task_id).name;
  int published = 0;
  for (const repository::RegisteredSchool& t : targets) {
    std::vector<repository::ExamTaskPublication> pubs;
    try {
      pubs = repository::PublishExamTaskToSchools(store_, exam_task_id, name, {t});
    } catch (const std::exception& e) {
      AuditFailure(store_, repository::kDownlinkExamTask, t, e);
      continue;
    }
    ++published;
    for (const repository::ExamTaskPublication& p : pubs) {
      try {
        repository::UpsertDownlinkAudit(
            store_, repository::kDownlinkExamTask, p.id, &t, repository::kAuditPending, "",
            nlohmann::json{{"exam_task_id", exam_task_id}, {"version", p.version}});
      } catch (const std::exception& e) {
        log::Warn("cascade audit failed", {{"error", pg::ErrorMessage(e)}});
      }
    }
  }
  return published;
}

}  // namespace orvella::nodesync
