// The exam-task publications of this node to its children over the store (repository/nodesync),
// as the upper node's downlink rows use them: each new publication also leaves a pending
// "exam_task" audit row.
#pragma once

#include "internal/repository/core/store.h"
#include "internal/repository/nodesync/exam_task_publications.h"
#include "internal/services/sync/nodesync/upper_calls.h"

namespace orvella::nodesync {

class StoreExamTaskPublications : public ExamTaskPublications {
 public:
  explicit StoreExamTaskPublications(repository::Store& store) : store_(store) {}

  nlohmann::ordered_json Publish(int64_t exam_task_id, const std::string& task_name,
                                 const std::vector<repository::RegisteredSchool>& targets) override;
  nlohmann::ordered_json List(int64_t exam_task_id) const override;
  nlohmann::ordered_json ListPending(int64_t child_id) const override;
  void MarkDelivered(int64_t child_id, const std::vector<int64_t>& publication_ids) override;
  void VerifyPending(int64_t publication_id, int64_t child_id, int64_t exam_task_id) const override;

 private:
  repository::Store& store_;
};

// Writes the pending "exam_task" audit row of each publication ({"exam_task_id", "version"});
// a failed write is logged and passed over.
void AuditExamTaskPublications(repository::Store& store, int64_t exam_task_id,
                               const std::vector<repository::RegisteredSchool>& targets,
                               const std::vector<repository::ExamTaskPublication>& pubs);

}  // namespace orvella::nodesync
