// A stand-in of the upward reports for unit tests: every report is dropped; a fake derives from
// it and overrides what it watches.
#pragma once

#include "internal/services/exams/timer/reports.h"

namespace orvella::nodesync {

class StubReports : public Reports {
 public:
  void NotifySessionFinished(int64_t) override {}
  void NotifyExamExecutionProgress(int64_t, std::string_view) override {}
  void NotifySessionExamProgress(int64_t, std::string_view) override {}
  void NotifyDeviceStatsChanged() override {}
  void NotifyExamAnalytics(int64_t) override {}
  void PushExamAnalytics(int64_t) override {}
};

}  // namespace orvella::nodesync
