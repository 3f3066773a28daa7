// Reports to the upper node: finished sessions, exam progress and the node's terminal figures.
// The reporting side of node synchronisation is not built yet; the composition root gives the
// handlers UnavailableReports. None of the reports answers anything back.
#pragma once

#include <cstdint>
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
};

// Nothing is reported. Logs "feature off" once when made.
class UnavailableReports : public Reports {
 public:
  UnavailableReports();
  void NotifySessionFinished(int64_t) override {}
  void NotifyExamExecutionProgress(int64_t, std::string_view) override {}
  void NotifySessionExamProgress(int64_t, std::string_view) override {}
  void NotifyDeviceStatsChanged() override {}
};

}  // namespace orvella::nodesync
