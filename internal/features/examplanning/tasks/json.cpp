/*
 * Builds the JSON replies for a task with its parts and for one assignment of a caller. The
 * handlers call these overloads, which lean on the shared forms for the nested records.
 */
#include <nlohmann/json.hpp>

#include "internal/features/examplanning/tasks/handler.h"
#include "internal/repository/examplanning/exam_api_reads.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_json.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::features::examplanning::tasks {

web::ojson ToJSON(const repository::ExamTaskDetail& d) {
  web::ojson j;
  // Picks the overload for ExamTask by argument type, so this is no recursion.
  j["task"] = ToJSON(d.task);
  j["groups"] = examkit::Items(d.groups);
  j["slots"] = examkit::Items(d.slots);
  j["papers"] = examkit::Items(d.papers);
  return j;
}

web::ojson ToJSON(const repository::ExamTaskAssignment& a) {
  web::ojson j;
  j["exam_task_id"] = a.exam_task_id;
  j["task_name"] = a.task_name;
  j["task_status"] = a.task_status;
  j["target_role"] = a.target_role;
  // The group may be missing from an assignment, hence the helpers for empty and optional values.
  web::PutNonEmpty(j, "group_name", a.group_name);
  web::PutOpt(j, "exam_group_id", a.exam_group_id);
  web::PutTime(j, "dispatched_at", a.dispatched_at);
  return j;
}

}  // namespace orvella::features::examplanning::tasks
