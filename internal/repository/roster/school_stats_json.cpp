/*
 * Builds the JSON objects for the statistic rows, one overload per record type, chosen by the
 * argument. The ordered type writes keys in the order they are added, so the order in the code is
 * the order in the reply.
 */
#include "internal/repository/roster/school_stats_json.h"

#include "internal/repository/roster/school_stats.h"

namespace orvella::repository {

using nlohmann::ordered_json;

ordered_json ToJSON(const SchoolSubjectStatRow& r) {
  return ordered_json{{"subject", r.subject},
                      {"session_count", r.session_count},
                      {"submission_count", r.submission_count}};
}

ordered_json ToJSON(const SchoolGradeStatRow& r) {
  return ordered_json{{"grade", r.grade},
                      {"session_count", r.session_count},
                      {"submission_count", r.submission_count}};
}

ordered_json ToJSON(const SchoolClassStatRow& r) {
  return ordered_json{{"grade", r.grade},
                      {"class_name", r.class_name},
                      {"session_count", r.session_count},
                      {"submission_count", r.submission_count}};
}

// Built key by key rather than from one list, because the first key is conditional.
ordered_json ToJSON(const SchoolTeacherStatRow& r) {
  ordered_json j = ordered_json::object();
  // Without an ID the key is missing rather than null, and the object starts with teacher_name.
  if (r.teacher_user_id) j["teacher_user_id"] = *r.teacher_user_id;
  j["teacher_name"] = r.teacher_name;
  j["session_count"] = r.session_count;
  j["submission_count"] = r.submission_count;
  j["reviewed_count"] = r.reviewed_count;
  return j;
}

// The ID is written unconditionally, as every semester row has one.
ordered_json ToJSON(const SchoolSemesterStatRow& r) {
  return ordered_json{{"semester_id", r.semester_id},
                      {"semester_name", r.semester_name},
                      {"session_count", r.session_count},
                      {"submission_count", r.submission_count}};
}

}  // namespace orvella::repository
