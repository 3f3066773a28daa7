// The event intake's endpoint (handler.cpp) and the store inputs of the payloads (payloads.cpp).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/sync/push/push.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/synced_reports.h"
#include "internal/repository/upper/synced_sessions.h"
#include "pkg/syncproto/syncproto.h"
#include "platform/web/web.h"

namespace orvella::features::sync::push {

struct Handler : PushDeps {
  // POST /api/v1/sync/push
  void Push(web::Context& c) const;

  // The stores of the event types; each answers its own 400 and 500 texts.
  void SessionFinished(web::Context& c, const repository::RegisteredSchool& child,
                       const nlohmann::json& payload) const;
  void NodeOpsSummary(web::Context& c, const repository::RegisteredSchool& child,
                      const nlohmann::json& payload) const;
  void DeviceStats(web::Context& c, const repository::RegisteredSchool& child,
                   const nlohmann::json& payload) const;
  void ExamAnalytics(web::Context& c, const repository::RegisteredSchool& child,
                     const nlohmann::json& payload) const;
  void ExamExecution(web::Context& c, const repository::RegisteredSchool& child,
                     const nlohmann::json& payload) const;
  void GovSummary(web::Context& c, const repository::RegisteredSchool& child,
                  const nlohmann::json& payload) const;
  void GovApproval(web::Context& c, const repository::RegisteredSchool& child,
                   const nlohmann::json& payload) const;
};

// ---- The payload records as the stores keep them (payloads.cpp); the raw payload is what the
// summary and progress stores keep whole.

struct FinishedSession {
  repository::SyncedSessionInput session;
  std::vector<repository::SyncedSubmissionInput> submissions;
};
FinishedSession StoredSession(const syncproto::SessionFinishedPayload& p);
repository::NodeSummaryInput StoredNodeSummary(const syncproto::NodeOpsSummaryPayload& p,
                                               const nlohmann::json& payload);
repository::ExamExecutionInput StoredExamExecution(const syncproto::ExamExecutionProgressPayload& p,
                                                   const nlohmann::json& payload);

}  // namespace orvella::features::sync::push
