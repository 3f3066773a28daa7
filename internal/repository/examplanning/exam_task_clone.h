// The copy of an exam task with its whole plan into a new, editable task of this node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

// The name of a copy: the requested name trimmed, else the source's trimmed name with
// "（副本）" appended unless it already contains "副本", else "考务副本".
std::string ExamTaskCopyName(const std::string& requested, const std::string& source_name);

// Copies the source task (any status; it is only read) into a new "local" task created by
// `acting_user`, named by ExamTaskCopyName, with the requested plan window where given, else the
// source's. One transaction copies the task's settings, its room groups, their slots (as
// "planned", without sessions), its candidates (seats, slots, drawn papers and photo keys; no
// identity link and no exam-day marks), its proctors and graders, and sets the status: "scheduled"
// with slots, else "grouping" with groups or candidates, else "draft". After the commit, the
// papers (checked again by ReplaceExamTaskPapers), the draw-desk staff of the copied groups and
// their seat plans are copied best effort: a failure there leaves the copy without them. Returns
// the copy as GetExamTask reads it. NotFound for a missing source.
ExamTask CloneExamTask(Store& store, int64_t source_id, std::optional<int64_t> acting_user,
                       const std::string& name, std::optional<TimePoint> plan_start_at,
                       std::optional<TimePoint> plan_end_at);

}  // namespace orvella::repository
