// Lesson plans as the live lessons read them, and the one write a lesson makes of them: moving a
// session to a section of its plan.
//
// A plan's sections are kept as one JSON array (sections_json), stored unchanged; a section is
// addressed by its 1-based position in that array, never by its own "order" key.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct Session;

// No lesson plan has the ID; a NotFound whose text is "lesson plan not found".
class LessonPlanNotFound : public NotFound {
 public:
  LessonPlanNotFound() : NotFound("lesson plan not found") {}
};

// A refusal of SetSessionLessonPlanSection; what() is its text ("session has no lesson plan",
// "invalid section_order", "section_order out of range").
class LessonPlanSectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LessonPlan {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string status;
  std::string summary;
  bool is_sample = false;                 // NULL reads as false
  std::string design_type = "subject";    // NULL or empty reads as "subject"
  std::optional<int64_t> experiment_id;   // the first linked experiment, else the row's own
  std::string experiment_name;            // "" when the experiment row is gone
  std::vector<int64_t> experiment_ids;    // linked experiments in link order
  std::vector<std::string> experiment_names;
  std::string sections_json = "[]";       // raw JSON; "[]" when empty or NULL
  std::optional<int64_t> created_by;
  std::string creator_name;  // display name, else user name, else ""
  std::optional<TimePoint> published_at;
  TimePoint created_at;
  TimePoint updated_at;
};

// The plan with its linked experiments (two statements). Throws LessonPlanNotFound.
LessonPlan GetLessonPlan(Store& store, int64_t id);

// Sets the session's current section (0 = none) and returns the session read back. Throws the
// session read's errors (NotFound), LessonPlanSectionError, LessonPlanNotFound for a positive
// order whose plan is gone, and nlohmann's parse error for sections that are not JSON.
Session SetSessionLessonPlanSection(Store& store, int64_t session_id, int order);

}  // namespace orvella::repository
