// Exam bundles (exam_bundles): joint exams that group several exam tasks under one name,
// organiser and plan window. A task belongs to at most one bundle through exam_tasks.bundle_id;
// the bundle holds no exam data of its own. Single statements, no transactions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

struct ExamBundle {
  int64_t id = 0;
  std::string name;
  std::string organizer;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  std::string remark;
  int64_t task_count = 0;  // tasks whose bundle_id is the bundle, counted on every read
  std::optional<int64_t> created_by;
  TimePoint created_at;
  TimePoint updated_at;
};

// The values a bundle is created or changed with; an absent plan time clears it on a change.
struct ExamBundleInput {
  std::string name;
  std::string organizer;
  std::string remark;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
};

// Bundles by ID, highest first, under the paging rule (core/paging.h: neither value above 0
// gives every bundle); "total" counts all bundles.
PageOf<ExamBundle> ListExamBundlesPaged(Store& store, int page, int page_size);
// NotFound.
ExamBundle GetExamBundle(Store& store, int64_t id);
// Returns the new bundle as GetExamBundle reads it.
ExamBundle CreateExamBundle(Store& store, const ExamBundleInput& in,
                            std::optional<int64_t> created_by);
// Replaces the five fields and updated_at. NotFound.
ExamBundle UpdateExamBundle(Store& store, int64_t id, const ExamBundleInput& in);
// Releases the bundle's tasks (their updated_at untouched), then deletes the bundle: two
// statements. NotFound when no bundle row was deleted.
void DeleteExamBundle(Store& store, int64_t id);

// The bundle's tasks by subject, then ID, with the single read's columns and counts, except the
// answer-card recognition flag, the admission mode and its lock and the schedule policy, which
// stay empty; the stored status, not refreshed.
std::vector<ExamTask> ListExamTasksByBundle(Store& store, int64_t bundle_id);

// Moves the task into the bundle (from any other, in any status) and sets its updated_at. The
// bundle is not checked. NotFound for the task.
void LinkExamTaskToBundle(Store& store, int64_t exam_task_id, int64_t bundle_id);
// Takes the task out of whatever bundle it is in (none included) and sets its updated_at.
// NotFound for the task.
void UnlinkExamTaskFromBundle(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
