// Reports to the upper node: finished sessions, exam progress, the node's terminal figures and an
// exam task's analytics. The reporting side of node synchronisation is not built yet; the
// composition root gives the handlers UnavailableReports. None of the notifications answers
// anything back; the analytics push says whether it went.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvella::nodesync {

class Reports {
 public:
  virtual ~Reports() = default;
  virtual void NotifySessionFinished(int64_t session_id) = 0;
  virtual void NotifyExamExecutionProgress(int64_t exam_task_id, std::string_view milestone) = 0;
  // NotifyExamExecutionProgress of the session's exam task, when the session is an exam session
  // that belongs to one.
  virtual void NotifySessionExamProgress(int64_t session_id, std::string_view milestone) = 0;
  // Starts pushing the node's terminal figures upward in the background; returns at once.
  virtual void NotifyDeviceStatsChanged() = 0;
  // Builds the task's analytics report and pushes it upward; throws std::runtime_error with
  // the failure's text ("sync not enabled" when the node sends no full data upward).
  virtual void PushExamAnalytics(int64_t exam_task_id) = 0;
  // False while the node has no sync service: callers that must say so ("sync not available")
  // ask first; the notifications are silently dropped either way.
  virtual bool Available() const { return true; }
};

// Nothing is reported. Logs "feature off" once when made.
class UnavailableReports : public Reports {
 public:
  UnavailableReports();
  void NotifySessionFinished(int64_t) override {}
  void NotifyExamExecutionProgress(int64_t, std::string_view) override {}
  void NotifySessionExamProgress(int64_t, std::string_view) override {}
  void NotifyDeviceStatsChanged() override {}
  void PushExamAnalytics(int64_t) override;  // throws "sync not available"
  bool Available() const override { return false; }
};

}  // namespace orvella::nodesync
