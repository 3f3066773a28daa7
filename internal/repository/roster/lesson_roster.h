// Lessons and the roster: which organisation classes a lesson is held for (one rule for the
// class's running lesson, the student's pending quizzes and the students of a lesson's class),
// and the rostered student a lesson hand-in's answer sheet names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The SQL condition that the lesson `lesson` (the alias of a sessions row) is held for the class
// whose grade and name are the SQL expressions `grade` and `name`: the class's grade is empty,
// equals the lesson's grade or is part of it, and the class's name equals the lesson's class name
// or is part of it, letters compared without case.
std::string LessonHeldForClassSQL(std::string_view lesson, std::string_view grade,
                                  std::string_view name);

// Links a lesson hand-in without a student identity to the rostered student its seat's answer
// sheet names: when exactly one active student of the classes the lesson is held for has the
// sheet's student number (trimmed), the submission takes that student's identity. Nothing is
// linked for an exam's submission, a lesson naming no class, a sheet without a number, a number
// no student or two students hold, or a student without an identity. Returns the identity
// linked.
std::optional<int64_t> LinkLessonHandInToStudent(Store& store, int64_t submission_id);

}  // namespace orvella::repository
