// Reports to the upper node: finished sessions, exam progress, the node's terminal figures and an
// exam task's analytics, as the other subsystems call them. The sync service implements it; unit
// tests of the callers use testing_reports.h. None of the notifications waits for the upper node
// or answers anything back; the on-demand analytics push says whether it went.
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
  // Pushes the task's analytics report upward in the background, after what was notified
  // before it (the end of an exam task); returns at once and tells nothing.
  virtual void NotifyExamAnalytics(int64_t exam_task_id) = 0;
  // Builds the task's analytics report and pushes it upward; throws std::runtime_error with
  // the failure's text ("sync not enabled" when the node sends no full data upward).
  virtual void PushExamAnalytics(int64_t exam_task_id) = 0;
  // False while the node has no sync service: callers that must say so ("sync not available")
  // ask first.
  virtual bool Available() const { return true; }
};

}  // namespace orvella::nodesync
