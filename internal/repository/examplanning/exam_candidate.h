// Exam candidates (exam_candidates): creating a task's candidates, the import of every active
// student of a roster class as a candidate, the keys that find duplicates within a task, and the
// link of a candidate to its student identity (roster/student_identities.h).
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
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// A candidate's trimmed student number is already used in the task.
class ExamStudentNoExists : public std::runtime_error {
 public:
  ExamStudentNoExists() : std::runtime_error("student_no already exists in this task") {}
};

// Another candidate of the same exam task already has the number.
class IDCardNoExistsInTask : public std::runtime_error {
 public:
  IDCardNoExistsInTask() : std::runtime_error("id_card_no already exists in this exam task") {}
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
void AssertUniqueIDCardInExamTask(pg::Tx& tx, int64_t exam_task_id,
                                  const std::string& norm, int64_t exclude_candidate_id);

// Resolves the identity of the candidate's number and stores it in the candidate (NULL when the
// number is unusable). Throws NotFound for an unknown candidate.
void LinkExamCandidateToIdentity(Store& store, int64_t exam_candidate_id);
void LinkExamCandidateToIdentity(pg::Tx& tx, int64_t exam_candidate_id);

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
