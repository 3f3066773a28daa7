/*
 * Each function builds its set or pattern on its first call in a function-local static, which C++
 * initialises once even when threads race, and returns a reference to it. The objects are never
 * deleted, so the references stay valid until the process ends, even in destructors of other
 * statics.
 */
#include "internal/repository/core/value_sets.h"

#include <re2/re2.h>

namespace orvella::repository {

const ValueSet& LearningStatuses() {
  static const ValueSet* s =
      new ValueSet{"not_started", "learning", "practiced", "mastered", "remedial"};
  return *s;
}

const ValueSet& LearningNodeTypes() {
  static const ValueSet* s = new ValueSet{"section", "knowledge_point"};
  return *s;
}

const ValueSet& EvidenceTypes() {
  static const ValueSet* s =
      new ValueSet{"teacher_note", "manual_score", "experiment", "quiz", "practice", "other"};
  return *s;
}

const ValueSet& DrawStaffUserRoles() {
  static const ValueSet* s = new ValueSet{"admin", "exam_staff", "draw_staff"};
  return *s;
}

const ValueSet& GradingRoles() {
  static const ValueSet* s = new ValueSet{"grader", "arbitrator", "chief"};
  return *s;
}

const ValueSet& GraderUserRoles() {
  static const ValueSet* s = new ValueSet{"admin", "exam_staff", "teacher", "grader"};
  return *s;
}

const ValueSet& ProctorUserRoles() {
  static const ValueSet* s = new ValueSet{"admin", "exam_staff", "teacher", "proctor"};
  return *s;
}

// The ^ and $ hold even for a partial match; "03_4" captures "03" and "4", leading zero kept.
const re2::RE2& SeatRowPattern() {
  static const re2::RE2* re = new re2::RE2(R"(^(\d+)[\-_](\d+)$)");
  return *re;
}

// Matches a single character, so stripping a whole text takes a global replace.
const re2::RE2& IdCardStripPattern() {
  static const re2::RE2* re = new re2::RE2("[^0-9Xx]");
  return *re;
}

}  // namespace orvella::repository
