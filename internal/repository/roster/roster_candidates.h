// Filling an exam task's candidate list from a roster class: the class picker and the import of
// every active student of a class as a candidate.
//
// The candidate-store operations the import builds on (task and group reads, the group match and
// CreateExamCandidate) are declared here as well, under the names the exam planning store uses.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/exams/exam_session.h"

namespace orvella::repository {

// ---- Class picker and import

struct OrgClassOption {
  int64_t id = 0;
  // "<college> / <major> / <grade> <class>", or ".../ <class>" when the trimmed grade is empty.
  std::string label;
  std::string college_name;
  std::string major_name;
  std::string class_name;     // as stored
  std::string grade;          // as stored
  int64_t student_count = 0;  // active students
};

// Every class whose major and college exist, ordered by college, major and class (sort_order,
// then id at each level).
std::vector<OrgClassOption> ListOrgClassOptions(Store& store);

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

// Whether the error is a duplicate candidate: ExamStudentNoExists or the ID-card duplicate of an
// exam task.
bool ErrorsIsDuplicate(const std::exception& e);

// The keys of the task's candidates: trimmed non-empty student numbers and non-empty normalised
// ID-card numbers.
struct ExamCandidateKeys {
  std::set<std::string> student_nos;
  std::set<std::string> id_cards;
};
ExamCandidateKeys ExamCandidateKeysInTask(Store& store, int64_t exam_task_id);

// ---- Candidate store operations the import builds on

// A change of a task's candidates while the task is not "draft" or "grouping".
class ExamTaskNotEditable : public std::runtime_error {
 public:
  ExamTaskNotEditable() : std::runtime_error("exam task cannot be modified in current status") {}
};

// A candidate's trimmed student number is already used in the task.
class ExamStudentNoExists : public std::runtime_error {
 public:
  ExamStudentNoExists() : std::runtime_error("student_no already exists in this task") {}
};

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
};

// NotFound when missing.
ExamTask GetExamTask(Store& store, int64_t id);
ExamGroup GetExamGroup(Store& store, int64_t id);
// The task's groups by sort_order, then id.
std::vector<ExamGroup> ListExamGroups(Store& store, int64_t exam_task_id);


// The key a group or row is matched by: trimmed grade, "|", trimmed class name.
std::string ExamGroupKey(const std::string& grade, const std::string& class_name);

// The group of a row: by its trimmed group name (std::runtime_error "unknown group \"<name>\""
// when no group has it), else by its grade and class key (none when the key is "|" or unknown).
std::optional<int64_t> ResolveCandidateGroup(const std::map<std::string, int64_t>& by_name,
                                             const std::map<std::string, int64_t>& by_key,
                                             const ExamCandidateImportRow& row);

// Creates a candidate and links it to its student identity; returns its id. The task must take
// candidates (ExamTaskNotEditable), a given group must belong to it (NotFound, ExamGroupNotInTask);
// the row is trimmed, an empty exam site becomes DefaultExamSiteName, an empty name is refused
// ("name required"), an ID-card number already used in the task is refused, the subject is
// normalised; a used student number throws ExamStudentNoExists.
int64_t CreateExamCandidate(Store& store, int64_t exam_task_id, std::optional<int64_t> group_id,
                            const ExamCandidateImportRow& row);

}  // namespace orvella::repository
