// The class picker of the roster: every class with its place in the tree and its number of
// active students, for choosing a class whose students become exam candidates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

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

}  // namespace orvella::repository
