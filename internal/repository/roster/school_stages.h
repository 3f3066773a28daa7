// The school's fixed reference catalogues of stages of schooling and their grades (rows come with
// the schema and are only switched on and off), and the organisation scale: counts of classes,
// active students, teachers and colleges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SchoolStage {
  std::string code;
  std::string name;
  int sort_order = 0;
  bool enabled = false;
  std::string remark;  // "" when the stored remark is NULL
};

struct SchoolGrade {
  std::string code;
  std::string name;
  std::string stage_code;
  std::string stage_name;  // the stage's name ("" when it has none)
  int sort_order = 0;
  bool enabled = false;
  std::string remark;
};

struct SchoolOrgScale {
  int64_t class_count = 0;
  int64_t student_count = 0;  // active rostered students
  int64_t teacher_count = 0;  // users holding a role group whose legacy role is "teacher"
  int64_t college_count = 0;
};

// No stage has the code.
class SchoolStageNotFound : public NotFound {
 public:
  SchoolStageNotFound() : NotFound("school stage not found") {}
};

// No grade has the code, or its stage row is missing.
class SchoolGradeNotFound : public NotFound {
 public:
  SchoolGradeNotFound() : NotFound("school grade not found") {}
};

// Every stage, or only the enabled ones; ordered by sort_order, then code.
std::vector<SchoolStage> ListSchoolStages(Store& store, bool include_disabled);

// Sets the flag of the stage whose code equals `code` trimmed (case counts) and returns the row as
// it now stands. Throws SchoolStageNotFound. The grades' own flags are left alone.
SchoolStage SetSchoolStageEnabled(Store& store, std::string_view code, bool enabled);

// Grades joined with their stage (stage_name filled). Unless `include_disabled`, only enabled
// grades of enabled stages; a stage code that is not blank once trimmed keeps only that stage's
// grades. Ordered by the grade's sort_order, then code.
std::vector<SchoolGrade> ListSchoolGrades(Store& store, std::string_view stage_code,
                                          bool include_disabled);

// Sets the flag of the grade whose code equals `code` trimmed and whose stage exists; returns it
// with its stage's name. Throws SchoolGradeNotFound.
SchoolGrade SetSchoolGradeEnabled(Store& store, std::string_view code, bool enabled);

// The four counts, in one statement. Teachers are counted whatever their own active flag.
SchoolOrgScale GetSchoolOrgScale(Store& store);

}  // namespace orvella::repository
