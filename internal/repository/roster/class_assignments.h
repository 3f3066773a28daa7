// Teaching content attached to an organisation class: experiments to do (each optionally with the
// lesson plan to teach it by) and curriculum textbooks the class follows.
//
// The reads join the experiment (or textbook), so an assignment whose experiment or textbook is
// gone is not listed; a vanished lesson plan reads as an empty name. Lists are ordered by
// sort_order, then id, and are empty (never null) when nothing matches.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ClassExperimentAssignment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t org_class_id = 0;
  int64_t experiment_id = 0;
  std::string experiment_name;  // "未命名实验" when the experiment's name is empty
  std::string subject;          // the experiment's subject
  std::optional<int64_t> lesson_plan_id;
  std::string lesson_plan_name;  // empty without a plan or when the plan is gone
  int sort_order = 0;
  std::string remark;
  TimePoint created_at;
  TimePoint updated_at;
};

struct ClassTextbookAssignment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t org_class_id = 0;
  int64_t textbook_id = 0;
  std::string textbook_name;  // "未命名教材" when the textbook's name is empty
  std::string textbook_code;
  std::string subject_code;
  std::string grade;
  std::string volume;
  std::string publisher;
  std::string school_segment;
  int sort_order = 0;
  std::string remark;
  TimePoint created_at;
  TimePoint updated_at;
};

// The class already has this experiment (unique key on class and experiment).
class ExperimentAlreadyAssigned : public Refusal {
 public:
  ExperimentAlreadyAssigned() : Refusal(kConflict, "experiment already assigned to this class") {}
};

// The class already has this textbook (unique key on class and textbook).
class TextbookAlreadyAssigned : public Refusal {
 public:
  TextbookAlreadyAssigned() : Refusal(kConflict, "textbook already assigned to this class") {}
};

// A lesson plan named by an experiment assignment does not exist. Not a NotFound: callers treat
// it as a failed create, not as a missing class or experiment.
class AssignedLessonPlanNotFound : public Refusal {
 public:
  AssignedLessonPlanNotFound() : Refusal(kInvalid, "lesson plan not found") {}
};

// ---- Experiments

std::vector<ClassExperimentAssignment> ListClassExperimentAssignments(Store& store,
                                                                      int64_t org_class_id);

// Adds an experiment to a class and returns it as the list shows it. The class and the experiment
// must exist (NotFound otherwise); a lesson plan id above 0 must exist
// (AssignedLessonPlanNotFound), one of 0 or below (or none) is stored as no plan. The remark is
// stored as given. A second assignment of the experiment to the class throws
// ExperimentAlreadyAssigned. NotFound when the new row is not listed (its experiment went away).
ClassExperimentAssignment CreateClassExperimentAssignment(Store& store, int64_t org_class_id,
                                                          int64_t experiment_id,
                                                          std::optional<int64_t> lesson_plan_id,
                                                          int sort_order,
                                                          const std::string& remark);

// NotFound when no row was deleted.
void DeleteClassExperimentAssignment(Store& store, int64_t id);

// The distinct classes in which the student identity has an active roster row, in no fixed order.
std::vector<int64_t> ListStudentOrgClassIDs(Store& store, int64_t student_identity_id);

// The experiment assignments of all the classes together, ordered by sort_order, then id across
// the classes. No classes: an empty list without a query.
std::vector<ClassExperimentAssignment> ListAssignmentsForOrgClasses(
    Store& store, const std::vector<int64_t>& org_class_ids);

// The lesson plan that the student's active classes assign with the experiment: the first
// assignment with a plan by sort_order and id; none when the student has no active class or no
// such assignment.
std::optional<int64_t> GetClassExperimentAssignmentLessonPlanID(Store& store,
                                                                int64_t student_identity_id,
                                                                int64_t experiment_id);

// ---- Textbooks

std::vector<ClassTextbookAssignment> ListClassTextbookAssignments(Store& store,
                                                                  int64_t org_class_id);

// Adds a textbook to a class and returns it as the list shows it. The class and the textbook must
// exist (NotFound otherwise). A second assignment throws TextbookAlreadyAssigned.
ClassTextbookAssignment CreateClassTextbookAssignment(Store& store, int64_t org_class_id,
                                                      int64_t textbook_id, int sort_order,
                                                      const std::string& remark);

// NotFound when no row was deleted.
void DeleteClassTextbookAssignment(Store& store, int64_t id);

}  // namespace orvella::repository
