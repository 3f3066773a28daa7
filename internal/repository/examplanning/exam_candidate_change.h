// The changes of a task's candidates once it is scheduled: a late addition and a correction of a
// candidate's identity fields, with its audit row (exam_candidate_corrections).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

// A change of the candidate list that conflicts with the task's state or the stored candidate:
// the task's status, a correction that changes nothing.
class ExamCandidateChangeConflict : public Refusal {
 public:
  explicit ExamCandidateChangeConflict(const std::string& text) : Refusal(kConflict, text) {}
};

inline constexpr const char* kLateAddNotAllowed =
    "late add only allowed when exam is scheduled or active";
inline constexpr const char* kFieldCorrectNotAllowed =
    "field correct only allowed when exam is scheduled or active";
inline constexpr const char* kNoIdentityFieldsChanged = "no identity fields changed";

// A late addition: the group, the candidate's texts (the student number, name, grade, class name,
// seat number, home school name, ID-card, registration, admission ticket and student record
// numbers, gender and ethnicity are read) and the reason.
struct LateExamCandidateInput {
  int64_t exam_group_id = 0;
  ExamCandidateImportRow texts;
  std::string reason;
};

// Adds a candidate to a "scheduled" or "active" task (else ExamCandidateChangeConflict
// kLateAddNotAllowed) in the given group, marked late with the trimmed reason and the acting user,
// without slot, subject, remark or photo; its exam site is the default exam site name. Refusals:
// NotFound (task, group), ExamPlanningRefusal "exam_group_id required" (0 or less), "name
// required", "reason required"; ExamGroupNotInTask; ExamSeatNoAssigned (exam_candidate.h)
// when any candidate of the group holds the trimmed seat number (in any slot); ExamStudentNoExists.
// The ID-card number is not checked and no identity is linked. Then the group's student_count is
// recounted from its candidates. Returns the new candidate's ID.
int64_t AddLateExamCandidate(Store& store, int64_t exam_task_id, int64_t acting_user_id,
                             const LateExamCandidateInput& in);

// A correction: the fourteen correctable texts (those a late addition reads but the seat number,
// and the exam site name, remark and photo key), each replacing the stored one (empty empties
// it, an empty exam site takes the default exam site name), and the reason.
struct ExamCandidateCorrectionInput {
  ExamCandidateImportRow texts;
  std::string reason;
};

// Corrects a candidate of a "scheduled" or "active" task (else ExamCandidateChangeConflict
// kFieldCorrectNotAllowed). Refusals before any write: NotFound, ExamPlanningRefusal "reason
// required" and "name required", ExamCandidateChangeConflict kNoIdentityFieldsChanged when every
// trimmed field equals the stored one byte for byte, ExamStudentNoExists, IDCardNoExistsInTask
// (the candidate itself left out). In one transaction the fields are written with the correction
// marks (reason, user, time) and the audit row is inserted with {"before": {...}, "after": {...}}
// holding the changed fields only; then the candidate is linked to its student identity again.
void CorrectExamCandidateFields(Store& store, int64_t exam_candidate_id, int64_t acting_user_id,
                                const ExamCandidateCorrectionInput& in);

}  // namespace orvella::repository
