// What the upper node's endpoints ask of node synchronisation: the refresh of this node's own
// summary at its upper node, the relay of a child's finished session, where to ask the maker's
// cloud for the organisation tree, and the exam-task publications to children. The sync service
// implements UpperSync, StoreExamTaskPublications (exam_task_publications.h) the publications.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/upper/registered_schools.h"
#include "pkg/syncproto/syncproto.h"

namespace orvella::nodesync {

// Where and as whom this node asks the maker's cloud for its organisation tree.
struct CloudTreeRequest {
  std::string base_url;
  std::string license_id;   // the node identifier
  std::string fingerprint;  // the host fingerprint
};

class UpperSync {
 public:
  virtual ~UpperSync() = default;
  // Builds this node's operations summary and pushes it to its own upper node. Callers ignore
  // the outcome; it must not throw.
  virtual void BuildAndPushOpsSummary() = 0;
  // Relays a child's finished session (as the intake read and stored it, its origin filled) to
  // this node's own upper node where the settings say so. Callers ignore the outcome; it must
  // not throw.
  virtual void ForwardSessionFinished(const repository::RegisteredSchool& child,
                                      syncproto::SessionFinishedPayload payload) = 0;
  // The cloud's address and this node's identity for the organisation tree; none when the cloud
  // cannot be asked.
  virtual std::optional<CloudTreeRequest> CloudTree() const = 0;
};

// The exam-task publications of an upper node to its children, as its downlink rows use them.
// Lists come in their reply forms: publications with the keys "id" … "delivered_at", pending
// items as the sync wire's exam-task items.
class ExamTaskPublications {
 public:
  virtual ~ExamTaskPublications() = default;
  // Publishes the task to each target in order (a child named twice gets two publications) in
  // one transaction, (task, child, version) unique, with a pending "exam_task" audit row each;
  // the publications in target order with the child's code and name and the task's name.
  virtual nlohmann::ordered_json Publish(
      int64_t exam_task_id, const std::string& task_name,
      const std::vector<repository::RegisteredSchool>& targets) = 0;
  // Newest first, at most 500; of the task when its id is above 0.
  virtual nlohmann::ordered_json List(int64_t exam_task_id) const = 0;
  // The child's pending items, oldest first.
  virtual nlohmann::ordered_json ListPending(int64_t child_id) const = 0;
  // The child's listed pending publications become delivered.
  virtual void MarkDelivered(int64_t child_id, const std::vector<int64_t>& publication_ids) = 0;
  // Throws repository::NotFound unless the publication is pending for the child and is of that
  // task.
  virtual void VerifyPending(int64_t publication_id, int64_t child_id,
                             int64_t exam_task_id) const = 0;
};

// The refresh of this node's summary upward that a child's summary asks for, coalesced: the
// request returns at once; one refresh runs at a time on a thread of its own, and the requests
// that arrive while one runs, or within `gap` after it, make one more refresh between them.
class OpsRefresh {
 public:
  OpsRefresh(UpperSync& sync, std::chrono::milliseconds gap);
  ~OpsRefresh();
  OpsRefresh(const OpsRefresh&) = delete;
  OpsRefresh& operator=(const OpsRefresh&) = delete;

  void Request();

 private:
  void Run();

  UpperSync& sync_;
  const std::chrono::milliseconds gap_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvella::nodesync
