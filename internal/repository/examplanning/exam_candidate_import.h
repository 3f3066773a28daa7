// The import of candidate rows (a CSV file's data rows) into an exam task or into every task of
// an exam bundle.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_import.h"

namespace orvella::repository {

// Imports the rows into the task. Each row is accepted or refused on its own, by the rules of
// CreateExamCandidate: its group (ResolveCandidateGroup over the task's groups, the later of two
// groups with one key winning), the trimmed texts with the default exam site, "name required", an
// ID-card number or a student number already in the task or in an earlier row of the file. A
// refused row counts as failed and adds "line <the row's line>: <why>" while fewer than
// kMaxImportMessages are listed.
//
// Everything runs in one transaction under a share lock of the task row; the task's keys are read
// once and kept in memory, so each row costs a constant few statements (its insert, and the
// resolution of its student identity when it has an ID-card number). With `replace` the task's
// candidates are deleted first, in the same transaction, which commits only when every row was
// imported: a replacement with a refused row leaves the task as it was, and its result counts no
// row imported.
//
// Throws before any row for: the task (NotFound; ExamTaskNotEditable unless "draft" or
// "grouping"), and for storage failures (nothing of the import stays).
ExamImportResult ImportExamCandidates(Store& store, int64_t exam_task_id,
                                      const std::vector<ExamCandidateImportRow>& rows,
                                      bool replace);

// Imports the rows into each task of the bundle in turn (ordered by subject, then ID), each
// task's messages prefixed by its name and ": " (each task lists at most kMaxImportMessages; the
// sum has no cap); the counts are summed. A bundle without tasks gives 0 imported, 0 failed and
// the message "联考包内暂无考务任务". All tasks are one transaction; with `replace` it commits only
// when every row was imported into every task, so a refused row replaces nothing in any task. A
// task that cannot take the import (NotFound, ExamTaskNotEditable) stops the run with its error;
// the tasks before it keep their candidates unless a replacement refused a row.
ExamImportResult ImportExamCandidatesToBundle(Store& store, int64_t bundle_id,
                                              const std::vector<ExamCandidateImportRow>& rows,
                                              bool replace);

}  // namespace orvella::repository
