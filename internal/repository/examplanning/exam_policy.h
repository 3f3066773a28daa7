// A task's admission mode and schedule policy as stored on exam_tasks (admission_mode,
// schedule_policy_json): the one reading rule of each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvella::repository {

// One home school's fixed exam date: "YYYY-MM-DD" as stored (read by slot generation).
struct SchoolDateRule {
  std::string home_school_name;
  std::string date;
};

// How a task's slots are generated; every key of the stored JSON is optional.
struct SchedulePolicy {
  int interval_minutes = 0;       // from one slot's start to the next's; 0: not given
  int lunch_break_minutes = 0;    // 0 or less: no break
  int lunch_after_hour = 12;      // hour of day the break starts from; read as 12 when 0 or less
  bool same_home_school = false;  // group ungrouped candidates by home school first
  std::vector<SchoolDateRule> school_date_rules;
  int duration_minutes = 0;  // carried with the policy; generation does not read it
};

// The stored policy JSON read leniently: empty text or text that is not JSON gives the all-zero
// policy; a key whose value has the wrong type stays zero while the others are read; last, a
// lunch hour of 0 or less becomes 12.
SchedulePolicy ParseSchedulePolicy(std::string_view stored);

// "onsite_room", "onsite_central", "walkin_start" or "continuous" after trimming (exact case);
// anything else, "" included, is "preplanned".
std::string NormalizeAdmissionMode(std::string_view mode);

}  // namespace orvella::repository
