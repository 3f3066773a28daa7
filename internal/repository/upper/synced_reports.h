// The latest snapshots children report: the exam analytics report of each of their exam tasks
// (synced_exam_analytics), the execution progress of each (synced_exam_executions) and their own
// operations summary (synced_node_summaries). Each push replaces the row of its key.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

using ReportTime = std::chrono::system_clock::time_point;

// ---- Exam analytics reports

struct SyncedExamAnalyticsRow {
  int64_t id = 0;
  int64_t school_id = 0;
  std::string school_code;
  std::string school_name;
  int64_t external_exam_task_id = 0;
  std::optional<int64_t> upper_exam_task_id;
  std::string task_name;
  std::string semester_name;
  std::string report_json;  // raw JSON; empty when the child sent none
  ReportTime synced_at;
};

// Stores the report of the child's exam task, replacing the stored one (an absent upper task id
// replaces a stored one too); an empty report is stored as null.
void UpsertSyncedExamAnalytics(Store& store, int64_t school_id, int64_t external_exam_task_id,
                               std::optional<int64_t> upper_exam_task_id,
                               const std::string& task_name, const std::string& semester_name,
                               const std::string& report_json);

// The reports of the upper exam task, newest synced first, no limit; of the admitted children
// only when that list is not empty.
std::vector<SyncedExamAnalyticsRow> ListSyncedExamAnalyticsByUpperTask(
    Store& store, int64_t upper_exam_task_id, const std::vector<int64_t>& admitted = {});
// The same for one upper task, or every task when the id is 0, at most `limit` rows (12 when
// below 1).
std::vector<SyncedExamAnalyticsRow> ListSyncedExamAnalyticsSemesterTrend(
    Store& store, int64_t upper_exam_task_id, int limit, const std::vector<int64_t>& admitted = {});

// ---- Exam execution progress

struct ExamExecutionInput {
  int64_t external_exam_task_id = 0;
  std::optional<int64_t> upper_exam_task_id;
  std::string task_name;
  std::string task_status;
  std::string display_phase;
  std::string milestone;
  int64_t total_candidates = 0;
  int64_t total_slots = 0;
  int64_t sessions_pending = 0;
  int64_t sessions_running = 0;
  int64_t sessions_finished = 0;
  int64_t submitted_count = 0;
  int64_t online_count = 0;
  double submit_rate = 0;
  std::optional<ReportTime> reported_at;
  std::string payload_json;  // the whole payload, its per-slot list included
};

struct SyncedExamExecution {
  int64_t id = 0;
  int64_t school_id = 0;
  std::string school_code;
  std::string school_name;
  int64_t external_exam_task_id = 0;
  std::optional<int64_t> upper_exam_task_id;
  std::string task_name;
  std::string task_status;
  std::string display_phase;
  std::string milestone;
  int64_t total_candidates = 0;
  int64_t total_slots = 0;
  int64_t sessions_pending = 0;
  int64_t sessions_running = 0;
  int64_t sessions_finished = 0;
  int64_t submitted_count = 0;
  int64_t online_count = 0;
  double submit_rate = 0;
  std::optional<ReportTime> snapshot_at;
  ReportTime synced_at;
};

// Stores the snapshot of the child's exam task in place of the stored one, unless the stored
// one was reported later (both report times known): an older snapshot changes nothing.
void UpsertSyncedExamExecution(Store& store, int64_t school_id, const ExamExecutionInput& in);

// Newest snapshot first (undated ones last), then id descending, at most 500; of one child when
// `school_id` is above 0; of the admitted children only when that list is not empty.
std::vector<SyncedExamExecution> ListSyncedExamExecutions(
    Store& store, int64_t school_id, const std::vector<int64_t>& admitted = {});

// ---- Node operations summaries

struct NodeSummaryInput {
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
  std::optional<ReportTime> generated_at;
  std::string payload_json;  // the whole summary; "{}" when empty
};

struct SyncedNodeSummary {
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
  std::string payload_json;
  std::optional<ReportTime> generated_at;
  ReportTime synced_at;
};

// Stores the child's summary in place of its last one, with the sync time now.
void UpsertSyncedNodeSummary(Store& store, int64_t child_id, const NodeSummaryInput& in);

// Every child's last summary, by the child's name.
std::vector<SyncedNodeSummary> ListSyncedNodeSummaries(Store& store);

}  // namespace orvella::repository
