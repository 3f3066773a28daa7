// The derived results tables of exam tasks marked for refresh (exam_tasks.summary_refresh_pending,
// which nothing in the server sets): per-class score summaries (exam_score_summary) and the
// task's cached analytics report (exam_task_analytics_cache). This folder is their one writer;
// nothing in the server reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr int kDefaultSummaryBatch = 5;

// The tasks waiting for a refresh, ascending ID, at most `limit` (below 1: 5).
std::vector<int64_t> ListPendingSummaryExamTaskIDs(Store& store, int limit);

// Replaces the task's summary rows and clears its refresh flag, in one transaction: on any
// failure the previous rows and the flag stay as they were, and the error is thrown.
//
// The sheets counted are the "submitted" answer sheets of the sessions of the task's slots
// (each session once). A sheet's candidate is the one seated at its seat number in its session's
// own slot and room group (the seated check-in, else the slot's or a slot-less candidate planned
// there), at most one; its score is that of the newest submission of the same session and
// terminal. One row per subject (of the session's experiment), grade (the candidate's, else the
// session's, else "") and class (the candidate's, else the session's, else "未填写"): distinct
// candidates, scored sheets, their average (two decimals, halves away from zero), extremes and
// the scores of 60 or more.
void RebuildExamScoreSummary(Store& store, int64_t exam_task_id);

// Writes the task's analytics report (JSON text) into the cache: a new row, or the task's row
// with its report and refresh time replaced.
void UpsertExamTaskAnalyticsCache(Store& store, int64_t exam_task_id,
                                  const std::string& report_json);

}  // namespace orvella::repository
