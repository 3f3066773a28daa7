// Exam planning's tasks and room groups (exam_tasks, exam_task_dispatches, exam_groups): the
// records the candidate list, the exam sessions and the exam day read, and the node's default
// exam site name. Exam planning may read the roster (roster/); the roster never reads exam
// planning.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"
#include "internal/repository/core/system_config.h"

namespace orvella::repository {

struct ExamTask {
  int64_t id = 0;
  std::string name;
  std::string status;              // "draft", "scheduled", "active", ...
  std::string identity_auth_mode;  // as stored
  std::string admission_mode;      // as stored; "preplanned" when NULL
  bool require_answer_card_upload = false;
  std::optional<int64_t> question_bank_id;
};

// A change of a task's candidates while the task is not "draft" or "grouping".
class ExamTaskNotEditable : public std::runtime_error {
 public:
  ExamTaskNotEditable() : std::runtime_error("exam task cannot be modified in current status") {}
};

// The task's ID, name and status (the other fields stay empty). NotFound when missing.
ExamTask GetExamTask(Store& store, int64_t id);

// The node setting "site_name", trimmed; "" when it is missing, blank or cannot be read.
std::string DefaultExamSiteName(Store& store);
// The same read sent now and read later (ReadDefaultExamSiteName: "" on any failure).
std::shared_ptr<SentConfig> SendDefaultExamSiteName(Store& store);
std::string ReadDefaultExamSiteName(SentConfig& sent);

// A room group named for a task belongs to another task.
class ExamGroupNotInTask : public std::runtime_error {
 public:
  ExamGroupNotInTask() : std::runtime_error("group does not belong to task") {}
};

struct ExamGroup {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::string name;
  std::string grade;
  std::string class_name;
  int sort_order = 0;
};

// NotFound when missing.
ExamGroup GetExamGroup(Store& store, int64_t id);
// The task's groups by sort_order, then id.
std::vector<ExamGroup> ListExamGroups(Store& store, int64_t exam_task_id);

// The key a group or row is matched by: trimmed grade, "|", trimmed class name.
std::string ExamGroupKey(const std::string& grade, const std::string& class_name);

// For the node's re-initialisation (repository/reinit), run tolerantly in its transaction, in
// its order: tasks and task dispatches let go of the user who dispatched them; every task
// dispatch is deleted.
TolerantStatement DetachExamTaskDispatchers();
TolerantStatement DetachExamTaskDispatchSenders();
TolerantStatement DeleteExamTaskDispatches();

}  // namespace orvella::repository
