// Remediation of a class weak on one curriculum node: the node's experiments assigned to the
// class, its active students marked "remedial", and a short class quiz placed in the class's
// running lesson (opened for it on request). Each step stands by itself; nothing is locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/learning/learning_report.h"

namespace orvella::repository {

// A node's linked experiments: learning_report.h's ListExperimentsForLearningNode.

struct AssignRemediationRequest {
  int64_t org_class_id = 0;
  int64_t textbook_id = 0;
  std::string node_type;
  int64_t node_id = 0;
  bool assign_experiment = true;
  bool mark_remedial = false;
  bool publish_quiz = false;
  std::string quiz_title;
  std::vector<int64_t> experiment_ids;  // empty: the node's linked experiments
  bool auto_open_lesson = false;
  int64_t lab_id = 0;  // 0: the room with the lowest ID
};

struct AssignRemediationResult {
  int64_t assigned_experiments = 0;
  int64_t remedial_students = 0;
  std::vector<int64_t> experiment_ids;
  int64_t quiz_session_id = 0;
  int64_t quiz_id = 0;
  bool quiz_published = false;
  std::string quiz_note;
  std::string quiz_source;
  int64_t quiz_question_count = 0;
  bool need_open_lesson = false;
  std::string lesson_grade;
  std::string lesson_class;
  int64_t lesson_experiment_id = 0;
  int64_t opened_session_id = 0;
};

// Runs the switched-on steps in order: experiments, remedial states (current semester), quiz.
// LearningRefused "class/textbook/node required" or "invalid learning node" before anything is
// written; a failing read of the node's experiments or of the class's students ends the call
// with that error, what was written before staying. A single assignment or state that cannot be
// written is skipped; the quiz's outcome is reported in the result, never thrown. A lesson opened
// for the quiz whose start is refused (the room runs another session) is removed again.
AssignRemediationResult AssignLearningRemediation(Store& store, const AssignRemediationRequest& in,
                                                  std::optional<int64_t> acting_user_id);

struct RunningLessonLookup {
  int64_t session_id = 0;  // 0: none
  std::string message;     // set when none was found
};

// The newest running lesson held for the class (LessonHeldForClassSQL, roster/lesson_roster.h).
// NotFound for a missing class.
RunningLessonLookup FindRunningLessonSessionForClass(Store& store, int64_t org_class_id);

}  // namespace orvella::repository
