// The papers of an exam task (exam_task_papers) as the task detail reads them, and the task
// detail itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

struct ExamTaskPaper {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::string paper_subject;
  int64_t question_bank_id = 0;
  std::string question_bank_name;  // "" when the bank is missing
  std::string paper_no;            // "" when the bank is missing
  int sort_order = 0;
};

// The task's papers by paper subject, sort order, id.
std::vector<ExamTaskPaper> ListExamTaskPapers(Store& store, int64_t exam_task_id);

// For a task without paper rows whose own question bank can be read: one paper row for that bank
// (sort order 1) under the bank's normalised subject, else the task's; nothing when that code is
// empty or "physchem". An existing row of the task and bank stays. NotFound for the task.
void SyncExamTaskPapersFromLegacyBank(Store& store, int64_t exam_task_id);

struct ExamTaskDetail {
  ExamTask task;
  std::vector<ExamGroup> groups;
  std::vector<ExamSlot> slots;
  std::vector<ExamTaskPaper> papers;
};

// The task, its groups, slots and papers; a task without papers first derives one from its own
// bank (failures there leave the paper list empty).
ExamTaskDetail GetExamTaskDetail(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
