// A teacher's teaching scope: the classes that the teacher's assignments reach (a class assignment
// that class, a major assignment every class of the major, a college assignment every class of
// the college). Computed from the database on each call; nothing is cached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The type shown for an assignment stored without one.
inline constexpr const char* kDefaultAssignmentType = "任教";

struct TeacherScopedClass {
  int64_t id = 0;
  std::string name;
  std::string grade;
  int enrollment_year = 0;
  int64_t major_id = 0;
  std::string major_name;
  int64_t college_id = 0;
  std::string college_name;
  std::vector<std::string> assignment_types;  // distinct, ascending
  int student_count = 0;                      // active students
};

struct TeacherScope {
  int64_t user_id = 0;
  int assignment_count = 0;  // the user's assignment rows, reaching a class or not
  int class_count = 0;
  std::vector<TeacherScopedClass> classes;  // by college, major and class sort order, then ID
  std::vector<int64_t> class_ids;           // the IDs of classes, same order
};

// A user ID below 1 gives an empty scope without reading anything.
TeacherScope ResolveTeacherScope(Store& store, int64_t user_id);

// Whether the class is in the user's scope; false when either ID is below 1. The role is not
// looked at.
bool TeacherCanAccessClass(Store& store, int64_t user_id, int64_t class_id);

}  // namespace orvella::repository
