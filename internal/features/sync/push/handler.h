// The event intake's endpoint (handler.cpp) and the payloads it reads (payloads.cpp).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/sync/push/push.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/synced_reports.h"
#include "internal/repository/upper/synced_sessions.h"
#include "platform/web/web.h"

namespace orvella::features::sync::push {

struct Handler : PushDeps {
  // POST /api/v1/sync/push
  void Push(web::Context& c) const;

  // The stores of the event types; each answers its own 400 and 500 texts.
  void SessionFinished(web::Context& c, const repository::RegisteredSchool& child,
                       nlohmann::json& payload) const;
  void NodeOpsSummary(web::Context& c, const repository::RegisteredSchool& child,
                      nlohmann::json& payload) const;
  void DeviceStats(web::Context& c, const repository::RegisteredSchool& child,
                   nlohmann::json& payload) const;
  void ExamAnalytics(web::Context& c, const repository::RegisteredSchool& child,
                     nlohmann::json& payload) const;
  void ExamExecution(web::Context& c, const repository::RegisteredSchool& child,
                     nlohmann::json& payload) const;
};

// ---- Payloads ("session.finished", "node.ops.summary", "exam.execution.progress"); each throws
// synckit::WireShapeError when the payload does not fit its record.

struct FinishedSession {
  repository::SyncedSessionInput session;
  std::vector<repository::SyncedSubmissionInput> submissions;
};
FinishedSession ReadSessionFinished(const nlohmann::json& payload);
repository::NodeSummaryInput ReadNodeOpsSummary(const nlohmann::json& payload);
repository::ExamExecutionInput ReadExamExecution(const nlohmann::json& payload);

}  // namespace orvella::features::sync::push
