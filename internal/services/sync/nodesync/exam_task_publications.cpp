#include "internal/services/sync/nodesync/exam_task_publications.h"

#include "internal/repository/nodesync/exam_task_publications.h"
#include "internal/repository/upper/downlink_audit.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nodesync {

void AuditExamTaskPublications(repository::Store& store, int64_t exam_task_id,
                               const std::vector<repository::RegisteredSchool>& targets,
                               const std::vector<repository::ExamTaskPublication>& pubs) {
  for (size_t i = 0; i < pubs.size() && i < targets.size(); ++i) {
    try {
      repository::UpsertDownlinkAudit(
          store, repository::kDownlinkExamTask, pubs[i].id, &targets[i], repository::kAuditPending,
          "", nlohmann::json{{"exam_task_id", exam_task_id}, {"version", pubs[i].version}});
    } catch (const std::exception& e) {
      // The audit is a record of the hand-over, not part of it.
      log::Warn("exam task publication audit failed", {{"error", pg::ErrorMessage(e)}});
    }
  }
}

nlohmann::ordered_json StoreExamTaskPublications::Publish(
    int64_t exam_task_id, const std::string& task_name,
    const std::vector<repository::RegisteredSchool>& targets) {
  const std::vector<repository::ExamTaskPublication> pubs =
      repository::PublishExamTaskToSchools(store_, exam_task_id, task_name, targets);
  AuditExamTaskPublications(store_, exam_task_id, targets, pubs);
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& p : pubs) items.push_back(repository::ToJSON(p));
  return items;
}

nlohmann::ordered_json StoreExamTaskPublications::List(int64_t exam_task_id) const {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& p : repository::ListExamTaskPublications(store_, exam_task_id)) {
    items.push_back(repository::ToJSON(p));
  }
  return items;
}

nlohmann::ordered_json StoreExamTaskPublications::ListPending(int64_t child_id) const {
  return syncproto::ItemsJSON(repository::ListPendingExamTasksForSchool(store_, child_id))["items"];
}

void StoreExamTaskPublications::MarkDelivered(int64_t child_id,
                                              const std::vector<int64_t>& publication_ids) {
  repository::MarkExamTaskPublicationsDelivered(store_, child_id, publication_ids);
}

void StoreExamTaskPublications::VerifyPending(int64_t publication_id, int64_t child_id,
                                              int64_t exam_task_id) const {
  repository::VerifyPendingExamTaskPublication(store_, publication_id, child_id, exam_task_id);
}

}  // namespace orvella::nodesync
