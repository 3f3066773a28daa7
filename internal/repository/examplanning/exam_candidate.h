// Exam candidates (exam_candidates): the candidate record with its group, slot and drawn paper;
// listing, reading, creating, changing and deleting a task's candidates under the task's status,
// the seat scope and slot checks a change shares with scheduling, automatic seat numbers, the
// import of every active student of a roster class as a candidate, the keys that find duplicates
// within a task, and the link of a candidate to its student identity
// (roster/student_identities.h).
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// A candidate's trimmed student number is already used in the task.
class ExamStudentNoExists : public Refusal {
 public:
  ExamStudentNoExists() : Refusal(kConflict, "student_no already exists in this task") {}
};

// Another candidate of the same exam task already has the number.
class IDCardNoExistsInTask : public Refusal {
 public:
  IDCardNoExistsInTask() : Refusal(kConflict, "id_card_no already exists in this exam task") {}
};

// A seat number is already held in its seat scope (below).
class ExamSeatNoAssigned : public ExamPlanningRefusal {
 public:
  ExamSeatNoAssigned() : ExamPlanningRefusal(kConflict, "seat_no already assigned in this group") {}
};

// A slot given for a candidate belongs to another room group than the candidate's.
class ExamSlotNotInCandidateGroup : public ExamPlanningRefusal {
 public:
  ExamSlotNotInCandidateGroup()
      : ExamPlanningRefusal(kConflict, "slot does not belong to candidate group") {}
};

// A candidate with the names of its group, slot and drawn paper. Every read selects the same
// columns, left-joined: without a group the name is "", without a slot the number is 0, the
// title "" and the start none, without a paper the name and paper number "".
struct ExamCandidateRecord {
  std::optional<int64_t> student_identity_id;
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::optional<int64_t> exam_group_id;
  std::string group_name;
  std::optional<int64_t> exam_slot_id;
  int exam_slot_no = 0;
  std::string exam_slot_title;
  std::optional<TimePoint> slot_scheduled_start_at;
  std::string student_no;
  std::string name;
  std::string grade;
  std::string class_name;
  std::string seat_no;
  int draw_order = 0;
  std::string exam_subject;
  std::optional<int64_t> question_bank_id;
  std::string question_bank_name;
  std::string paper_no;
  std::string exam_site_name;
  std::string home_school_name;
  std::string id_card_no;  // as entered (trimmed)
  std::string registration_no;
  std::string admission_ticket_no;
  std::string student_record_no;
  std::string gender;
  std::string ethnicity;
  std::string remark;
  std::string photo_object_key;
  bool late_added = false;
  std::string late_add_reason;
  std::optional<int64_t> late_added_by;
  bool field_corrected = false;
  std::string last_correct_reason;
  std::optional<int64_t> last_corrected_by;
  std::optional<TimePoint> last_corrected_at;
  TimePoint created_at;
  TimePoint updated_at;
};

// The task's candidates (a group ID of 0 or less: every group), filtered by a search text
// (trimmed; when not empty, the name, home school name, admission ticket number or student number
// contains it, without regard to case; "%" and "_" keep their pattern meaning), ordered by their
// group's sort order (999 without a group), the group ID, seat number, student number and ID.
// The page rule of core/paging.h; `total` counts the filter without paging.
PageOf<ExamCandidateRecord> ListExamCandidatesPaged(Store& store, int64_t exam_task_id,
                                                    int64_t exam_group_id, PageReq page,
                                                    const std::string& search);
// Every candidate of the filter above without a search text, in the same order.
std::vector<ExamCandidateRecord> ListExamCandidates(Store& store, int64_t exam_task_id,
                                                    int64_t exam_group_id);
// NotFound when missing.
ExamCandidateRecord GetExamCandidateRecord(Store& store, int64_t id);

// One candidate row of an import, every field a text.
struct ExamCandidateImportRow {
  std::string student_no;
  std::string name;
  std::string grade;
  std::string class_name;
  std::string group_name;
  std::string seat_no;
  std::string exam_site_name;
  std::string home_school_name;
  std::string id_card_no;
  std::string registration_no;
  std::string admission_ticket_no;
  std::string student_record_no;
  std::string gender;
  std::string ethnicity;
  std::string exam_subject;
  std::string remark;
  std::string photo_object_key;
  int line = 0;  // the line of the file the row stands on (from 1), named by its refusal
};

// The group of a row: by its trimmed group name (ExamPlanningRefusal "unknown group \"<name>\""
// when no group has it), else by its grade and class key (none when the key is "|" or unknown).
std::optional<int64_t> ResolveCandidateGroup(const std::map<std::string, int64_t>& by_name,
                                             const std::map<std::string, int64_t>& by_key,
                                             const ExamCandidateImportRow& row);

// Creates a candidate and links it to its student identity; returns its id. The task must take
// candidates (ExamTaskNotEditable), a given group must belong to it (NotFound, ExamGroupNotInTask);
// the row is trimmed, an empty exam site becomes DefaultExamSiteName, an empty name is refused
// (ExamPlanningRefusal "name required"), an ID-card number already used in the task is refused, the
// subject is normalised; a used student number throws ExamStudentNoExists.
int64_t CreateExamCandidate(Store& store, int64_t exam_task_id, std::optional<int64_t> group_id,
                            const ExamCandidateImportRow& row);

// The change of a candidate.
struct ExamCandidateUpdateInput {
  std::optional<int64_t> exam_group_id;  // none: the candidate's group
  std::optional<int64_t> exam_slot_id;
  bool set_exam_slot = false;  // the slot changes: to none with clear_exam_slot, else exam_slot_id
  bool clear_exam_slot = false;
  ExamCandidateImportRow texts;  // every text but group_name, which is not read
};

// Changes a candidate by its task's status, and returns it as read back. NotFound for the
// candidate (or a vanished row).
// - "draft", "grouping": every field. The group is the input's, else the candidate's (it is never
//   removed; it must exist, NotFound, and belong to the task, ExamGroupNotInTask). The texts are
//   trimmed as on create, an empty site becomes the default, an empty name is refused ("name
//   required"); a student number of another candidate of the task throws ExamStudentNoExists, an
//   ID-card number of another candidate IDCardNoExistsInTask. The slot is the current one unless
//   set_exam_slot. A slot must be one of the task's ("slot not found in task") and, with a group,
//   the group's (ExamSlotNotInCandidateGroup); a non-empty seat must be free in its seat scope
//   (ExamSeatNoAssigned). The candidate is linked to the identity of its ID-card number again.
// - "scheduled": only with set_exam_slot, and only the slot and the seat change. The group the
//   checks use is the candidate's, else the input's ("group required" without either); the seat
//   is the trimmed input, else the current one; the slot none with clear_exam_slot, else the
//   input's, else the current one. The slot and seat checks above apply.
// - otherwise ExamTaskNotEditable.
ExamCandidateRecord UpdateExamCandidate(Store& store, int64_t id,
                                        const ExamCandidateUpdateInput& in);

// NotFound; ExamTaskNotEditable unless the task is "draft" or "grouping".
void DeleteExamCandidate(Store& store, int64_t id);

// A photo key copied in by node synchronisation: every candidate of the task with that student
// number and name (all three texts trimmed) takes the key, whatever the task's status. NotFound
// when no row changed.
void UpdateExamCandidatePhotoKey(Store& store, int64_t exam_task_id, std::string_view student_no,
                                 std::string_view name, std::string_view photo_object_key);

// The slot among the task's slots; ExamPlanningRefusal "slot not found in task" otherwise.
ExamSlot GetExamSlotForTask(Store& store, int64_t exam_task_id, int64_t slot_id);
// GetExamSlotForTask, then, with a group other than the slot's, ExamSlotNotInCandidateGroup.
void ValidateCandidateSlotForUpdate(Store& store, int64_t exam_task_id, int64_t slot_id,
                                    std::optional<int64_t> group_id);
// The candidates whose slot is the given one.
int CountCandidatesInSlot(Store& store, int64_t slot_id);
// The seat scope: whether a candidate other than `candidate_id` holds the seat number (trimmed;
// an empty one is never taken) in the slot, or, without a slot, among the group's candidates
// without a slot. Compared with the stored numbers as they stand.
bool SeatTakenInScheduleScope(Store& store, std::optional<int64_t> group_id,
                              std::optional<int64_t> slot_id, const std::string& seat_no,
                              int64_t candidate_id);

// Automatic seat numbers of a task's candidates: AutoAssignCandidateSeats (exam_seat_plan.h).

// Whether the error is a duplicate candidate: ExamStudentNoExists or IDCardNoExistsInTask.
bool ErrorsIsDuplicate(const std::exception& e);

// The keys of the task's candidates: trimmed non-empty student numbers and non-empty normalised
// ID-card numbers.
struct ExamCandidateKeys {
  std::set<std::string> student_nos;
  std::set<std::string> id_cards;
};
ExamCandidateKeys ExamCandidateKeysInTask(Store& store, int64_t exam_task_id);

// Throws IDCardNoExistsInTask when a candidate of the task other than `exclude_candidate_id`
// (0: none) has a number that normalises to `norm`. An empty norm passes.
void AssertUniqueIDCardInExamTask(Store& store, int64_t exam_task_id, const std::string& norm,
                                  int64_t exclude_candidate_id);
void AssertUniqueIDCardInExamTask(pg::Tx& tx, int64_t exam_task_id, const std::string& norm,
                                  int64_t exclude_candidate_id);

// Resolves the identity of the candidate's number and stores it in the candidate (NULL when the
// number is unusable). Throws NotFound for an unknown candidate.
void LinkExamCandidateToIdentity(Store& store, int64_t exam_candidate_id);
void LinkExamCandidateToIdentity(pg::Tx& tx, int64_t exam_candidate_id);
// The same for every candidate of the task, in a fixed number of statements.
void LinkExamTaskCandidatesToIdentities(pg::Tx& tx, int64_t exam_task_id);

// ---- Candidates from a roster class

struct ImportFromOrgClassResult {
  int imported = 0;
  int skipped = 0;  // already in the task
  int failed = 0;
  std::vector<std::string> errors;  // at most 50, in the order of the students
};

inline constexpr size_t kMaxImportMessages = 50;

// Creates one candidate of the task for every active student of the class, one at a time (no
// transaction spans the run; what was written stays when a later student fails). The target
// group, when given, must exist (NotFound; 0 names none) and belong to the task
// (ExamGroupNotInTask); without one, a room group whose trimmed grade and class name equal the
// class's takes the candidates. With skip_existing, a student whose trimmed number or normalised
// ID-card number is already in the task, or whose create hits a duplicate, counts as skipped.
// Throws before writing anything for: the task (NotFound, ExamTaskNotEditable unless "draft" or
// "grouping"), the class (NotFound), the student, group or key reads, the target group.
ImportFromOrgClassResult ImportExamCandidatesFromOrgClass(Store& store, int64_t exam_task_id,
                                                          int64_t org_class_id,
                                                          std::optional<int64_t> target_group_id,
                                                          const std::string& exam_subject,
                                                          bool skip_existing);

}  // namespace orvella::repository
