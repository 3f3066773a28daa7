/*
 * Sends the task's milestones, finished sessions and analytics to the reports object, one guarded
 * step at a time. Each step runs through one wrapper that logs an exception and returns normally,
 * so callers need no try of their own and a later step still runs after an earlier one threw.
 */
#include "internal/features/examday/confirm/milestones.h"

#include <exception>
#include <string>

#include "internal/repository/examplanning/exam_slot.h"
#include "internal/services/exams/timer/reports.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::features::examday::confirm {
namespace {

// Takes the work as a callable so that everything inside it, repository reads included, falls
// under the same catch. Only exceptions derived from std::exception are stopped.
template <typename F>
void Quietly(const char* what, int64_t task_id, F&& report) {
  try {
    report();
  } catch (const std::exception& e) {
    log::Warn(what, {{"exam_task_id", task_id}, {"error", pg::ErrorMessage(e)}});
  }
}

void Milestone(nodesync::Reports& sync, int64_t task_id, const char* milestone) {
  Quietly("report exam milestone failed", task_id,
          [&] { sync.NotifyExamExecutionProgress(task_id, milestone); });
}

}  // namespace

void ReportScheduled(nodesync::Reports& sync, int64_t task_id) {
  Milestone(sync, task_id, "scheduled");
}

void ReportExamining(nodesync::Reports& sync, int64_t task_id) {
  Milestone(sync, task_id, "examining");
}

void ReportFinished(nodesync::Reports& sync, repository::Store& store, int64_t task_id) {
  Milestone(sync, task_id, "finished");
  Quietly("report finished exam sessions failed", task_id, [&] {
    for (const repository::ExamSlot& slot : repository::ListExamSlots(store, task_id)) {
      // The id is checked first because a slot may have no session, and it is dereferenced below.
      if (slot.session_id && slot.session_status == "finished") {
        sync.NotifySessionFinished(*slot.session_id);
      }
    }
  });
  Quietly("push exam analytics failed", task_id, [&] { sync.NotifyExamAnalytics(task_id); });
}

}  // namespace orvella::features::examday::confirm
