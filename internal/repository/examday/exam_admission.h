// How a published exam task runs at each registered child school: one participation per task and
// school (exam_task_school_participations) with its own admission mode, schedule window, venue
// hint and policy, which travel with the task when the school pulls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExamSchoolParticipation {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t school_id = 0;
  std::string school_code;  // of the registered school; "" when there is none
  std::string school_name;
  std::string admission_mode;  // stored normalised
  std::optional<std::chrono::system_clock::time_point> schedule_window_start;
  std::optional<std::chrono::system_clock::time_point> schedule_window_end;
  std::string venue_hint;
  std::string policy_json;  // raw JSON text
};

struct ExamSchoolParticipationInput {
  int64_t exam_task_id = 0;
  int64_t school_id = 0;
  std::string admission_mode;  // normalised on the way in
  std::optional<std::chrono::system_clock::time_point> schedule_window_start;
  std::optional<std::chrono::system_clock::time_point> schedule_window_end;
  std::string venue_hint;
  std::string policy_json;  // raw JSON; "" is stored as "{}"
};

// Inserts the task's participation of the school, or replaces the five values of the existing
// one (its ID stays), and returns it read back. Neither the task nor the school is looked up
// first: the database's refusal (an unknown task, policy text that is not JSON) is thrown.
ExamSchoolParticipation UpsertExamSchoolParticipation(Store& store,
                                                      const ExamSchoolParticipationInput& in);

// NotFound when no participation has the ID.
ExamSchoolParticipation GetExamSchoolParticipation(Store& store, int64_t id);

// NotFound when the task has no participation of the school.
ExamSchoolParticipation GetExamSchoolParticipationBySchool(Store& store, int64_t task_id,
                                                           int64_t school_id);

// The task's participations by the registered school's code (no school: ""), then ID.
std::vector<ExamSchoolParticipation> ListExamSchoolParticipations(Store& store, int64_t task_id);

}  // namespace orvella::repository
