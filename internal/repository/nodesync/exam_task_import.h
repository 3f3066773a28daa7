// The exam-task import of a node that pulls from its upper node: one delivered item becomes the
// local exam task with its room groups (and their draw-desk staff), this node's own candidates,
// papers and seat plans, written in one transaction under the local task's row lock. A task
// still being planned is rebuilt by a newer publication; once scheduled it keeps what it has.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_task.h"
#include "pkg/syncproto/syncproto.h"

namespace orvella::repository {

// The item's template has no local copy yet: "linked experiment not imported on school:
// upper_template_id=<id>".
class LinkedExperimentNotImported : public std::runtime_error {
 public:
  explicit LinkedExperimentNotImported(int64_t template_id)
      : std::runtime_error("linked experiment not imported on school: upper_template_id=" +
                           std::to_string(template_id)) {}
};

// A newer publication of a task that is scheduled (or later) here: "local exam already
// scheduled; upper roster update skipped: status=<status>", with the task as it is.
class LocalExamAlreadyScheduled : public std::runtime_error {
 public:
  explicit LocalExamAlreadyScheduled(ExamTask t)
      : std::runtime_error("local exam already scheduled; upper roster update skipped: status=" +
                           t.status),
        task(std::move(t)) {}
  ExamTask task;
};

// Whether a candidate of `candidate_site` sits at this node, whose site is `local_site`: when
// either (trimmed) is empty, or both are equal.
bool CandidateBelongsToLocalExamSite(const std::string& candidate_site,
                                     const std::string& local_site);

// Imports the item with the acting user as creator of a new task and returns the task as
// GetExamTask reads it. The local task is found by the upper task's ID and locked; its status is
// read under the lock: "draft" and "grouping" are rebuilt by a newer version, any other status
// throws LocalExamAlreadyScheduled for a newer version, and a version not newer than the one
// applied changes nothing. Content, papers (when any resolve to a local bank and pass the
// papers' checks), seat plans and the applied version commit together; any storage failure
// rolls back all of it. A fixed number of statements whatever the number of candidates.
ExamTask ImportExamTaskFromUpper(Store& store, int64_t actor_id,
                                 const syncproto::ExamTaskItem& item);

}  // namespace orvella::repository
