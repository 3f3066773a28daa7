// Exam-task publications of this node to its children (exam_task_publications): one row per
// publication of one task to one child, numbered 1, 2, 3 … per task and child, "pending" until
// the child acknowledges it. A pending item carries the task as it is when the child asks:
// its fields, papers, groups with their draw-desk staff, seat plans and every candidate.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/upper/registered_schools.h"
#include "pkg/syncproto/syncproto.h"
#include "platform/web/web.h"

namespace orvella::repository {

inline constexpr int kExamTaskPublicationListLimit = 500;

struct ExamTaskPublication {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::string exam_task_name;  // filled by the listing and by publishing
  int64_t school_id = 0;
  std::string school_code;
  std::string school_name;
  int version = 0;
  std::string status;
  TimePoint published_at;
  std::optional<TimePoint> delivered_at;
};

// {"id", "exam_task_id", "exam_task_name" (left out when empty), "school_id", "school_code",
// "school_name" (both left out when empty), "version", "status", "published_at",
// "delivered_at" (left out when null)}.
web::ojson ToJSON(const ExamTaskPublication& p);

// The highest version of the task's publications to the child, plus 1 (1 for none).
int GetNextExamTaskVersion(Store& store, int64_t exam_task_id, int64_t school_id);
// Inserts a pending publication with the given version; a version already given to the pair
// throws (the table keeps them unique).
ExamTaskPublication CreateExamTaskPublication(Store& store, int64_t exam_task_id, int64_t school_id,
                                              int version);

// Publishes the task to each target in order (a child named twice gets two publications) in one
// transaction: each pair of task and child is locked while its next versions are taken, so
// concurrent publishes never give one version twice. The publications come back in target order
// with the task's name and the child's code and name. Writes no audit.
std::vector<ExamTaskPublication> PublishExamTaskToSchools(
    Store& store, int64_t exam_task_id, const std::string& exam_task_name,
    const std::vector<RegisteredSchool>& targets);

// Newest first (publication time, then ID), at most 500, with the task's name ("" when the task
// is gone) and the child's code and name; restricted to the task when its ID is above 0.
// Publications whose child is no longer registered are left out.
std::vector<ExamTaskPublication> ListExamTaskPublications(Store& store, int64_t exam_task_id);

// The child's pending publications, oldest first, each as the item the child pulls: the task's
// fields; the child's participation's admission mode and policy (else the task's); its papers,
// groups, seat plans and every candidate. A publication of a task without experiment (or whose
// task is gone) is left out and stays pending. Five statements per item, whatever its size.
std::vector<syncproto::ExamTaskItem> ListPendingExamTasksForSchool(Store& store, int64_t school_id);

// The listed publications of the child that are still pending become "delivered" (one
// statement); an empty list does nothing.
void MarkExamTaskPublicationsDelivered(Store& store, int64_t school_id,
                                       const std::vector<int64_t>& publication_ids);

// Throws NotFound unless a pending publication with that ID, child and task exists.
void VerifyPendingExamTaskPublication(Store& store, int64_t publication_id, int64_t school_id,
                                      int64_t exam_task_id);

// Whether the task was ever published to the child (pending or delivered).
bool ExamTaskPublishedTo(Store& store, int64_t exam_task_id, int64_t school_id);

}  // namespace orvella::repository
