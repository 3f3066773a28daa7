// The last node operations summary each child sent, as the sync administration lists them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/web/web.h"

namespace orvella::repository {

struct SyncedNodeSummary {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t child_id = 0;
  std::string child_code;
  std::string child_name;
  std::string node_kind;
  std::string node_level;
  std::string node_name;
  int64_t child_upper_count = 0;
  int64_t child_school_count = 0;
  int64_t synced_session_count = 0;
  int64_t exam_task_count = 0;
  int64_t submission_count = 0;
  int64_t lab_terminals_active = 0;
  int64_t lab_terminals_total = 0;
  std::string payload_json;  // raw JSON
  std::optional<TimePoint> generated_at;
  TimePoint synced_at;
};

// One row per child that sent a summary, by the child's name, then ID.
std::vector<SyncedNodeSummary> ListSyncedNodeSummaries(Store& store);

// The row's keys in order; "payload_json" (the summary itself) left out when empty,
// "generated_at" when absent.
web::ojson ToJSON(const SyncedNodeSummary& s);

}  // namespace orvella::repository
