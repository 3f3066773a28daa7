// The reply forms of the roster's records: the organisation tree, colleges, majors, classes and
// rostered students, teacher assignments and teaching scopes, class assignments and the grade
// summary. Keys in the records' order, times RFC 3339; the roster features show them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {

struct College;
struct Major;
struct OrgClass;
struct OrgStudent;
struct OrgStudentListItem;
struct OrgCollegeNode;
struct TeacherOrgAssignment;
struct TeacherScope;
struct ClassExperimentAssignment;
struct ClassTextbookAssignment;
struct OrgGradeSummaryRow;
struct OrgGradeSummaryStats;

web::ojson ToJSON(const College& v);
web::ojson ToJSON(const Major& v);
web::ojson ToJSON(const OrgClass& v);
// "student_identity_id" is left out when 0.
web::ojson ToJSON(const OrgStudent& v);
web::ojson ToJSON(const OrgStudentListItem& v);
web::ojson ToJSON(const OrgCollegeNode& v);
// IDs and names that are 0 or empty are left out.
web::ojson ToJSON(const TeacherOrgAssignment& v);
// {"user_id", "is_admin", "assignment_count", "class_count", "classes", "class_ids"}
web::ojson ToJSON(const TeacherScope& v, bool is_admin);
// "lesson_plan_id" is left out when there is no plan.
web::ojson ToJSON(const ClassExperimentAssignment& v);
web::ojson ToJSON(const ClassTextbookAssignment& v);
// Absent optionals are left out; times RFC 3339 in UTC, whole seconds.
web::ojson ToJSON(const OrgGradeSummaryRow& v);
// "max_score" and "min_score" are left out without scores.
web::ojson ToJSON(const OrgGradeSummaryStats& v);

// {"items": [...]} of a class's students, written: [] for none, or null with `null_when_empty`.
std::string OrgStudentItemsJSON(const std::vector<OrgStudent>& students, bool null_when_empty);
struct OrgStudentListPage;
// The page record {"items", "total", "page", "page_size"} of the students' list, written.
std::string OrgStudentPageJSON(const OrgStudentListPage& page);

// {"items": [the reply form of each record]}, [] for none.
template <typename T>
web::ojson RosterItems(const std::vector<T>& records) {
  web::ojson items = web::ojson::array();
  for (const T& r : records) items.push_back(ToJSON(r));
  return web::ojson{{"items", std::move(items)}};
}

}  // namespace orvella::repository
