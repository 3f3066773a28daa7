// The reply forms of the organisation records.
#include "internal/orghandler/orghandler.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teacher_org.h"
#include "internal/repository/roster/teaching_scope.h"
#include "pkg/text/text.h"

namespace orvella::orghandler {
namespace {

// The keys of a student, written into `j`.
void PutStudent(web::ojson& j, const repository::OrgStudent& v) {
  // Writes into the caller's object instead of returning a new one, so the plain student and the
  // list item share these keys and the list item can add its own after them.
  j["id"] = v.id;
  j["org_class_id"] = v.org_class_id;
  j["student_no"] = v.student_no;
  j["name"] = v.name;
  j["id_card_no"] = v.id_card_no;
  j["gender"] = v.gender;
  j["phone"] = v.phone;
  j["remark"] = v.remark;
  // An id of 0 stands for no linked identity; the key is then left out, so clients must test for
  // its presence.
  if (v.student_identity_id != 0) j["student_identity_id"] = v.student_identity_id;
  j["is_active"] = v.is_active;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
}

}  // namespace

web::ojson CollegeJSON(const repository::College& v) {
  // Has no type yet; the first keyed assignment makes it an object.
  web::ojson j;
  j["id"] = v.id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["remark"] = v.remark;
  j["sort_order"] = v.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson MajorJSON(const repository::Major& v) {
  web::ojson j;
  j["id"] = v.id;
  // The parent's id travels with the record, so a flat list of majors can still be grouped by
  // college.
  j["college_id"] = v.college_id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["remark"] = v.remark;
  j["sort_order"] = v.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson OrgClassJSON(const repository::OrgClass& v) {
  web::ojson j;
  j["id"] = v.id;
  // Only the direct parent is given; the college has to be reached through the major.
  j["major_id"] = v.major_id;
  j["name"] = v.name;
  j["grade"] = v.grade;
  j["enrollment_year"] = v.enrollment_year;
  j["remark"] = v.remark;
  j["sort_order"] = v.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson OrgStudentJSON(const repository::OrgStudent& v) {
  web::ojson j = web::ojson::object();
  PutStudent(j, v);
  return j;
}

web::ojson OrgStudentListItemJSON(const repository::OrgStudentListItem& v) {
  web::ojson j = web::ojson::object();
  // The student's keys include "name" and "org_class_id", so the fields added below need prefixed
  // names such as "class_name" to avoid overwriting them.
  PutStudent(j, v.student);
  j["class_name"] = v.class_name;
  j["grade"] = v.grade;
  j["major_id"] = v.major_id;
  j["major_name"] = v.major_name;
  j["college_id"] = v.college_id;
  j["college_name"] = v.college_name;
  return j;
}

web::ojson OrgCollegeNodeJSON(const repository::OrgCollegeNode& v) {
  // The tree is built from the inside out: each class array is complete before it moves into its
  // major, and the majors before they move into the college. Nodes carry no parent ids because the
  // nesting shows the parent. A college without majors gives "majors": [], not a missing key.
  web::ojson majors = web::ojson::array();
  for (const repository::OrgMajorNode& m : v.majors) {
    web::ojson classes = web::ojson::array();
    for (const repository::OrgClassNode& k : m.classes) {
      web::ojson kj;
      kj["id"] = k.id;
      kj["name"] = k.name;
      kj["grade"] = k.grade;
      kj["enrollment_year"] = k.enrollment_year;
      kj["sort_order"] = k.sort_order;
      // Moved, not copied; kj is made afresh in each round, so nothing reads it afterwards.
      classes.push_back(std::move(kj));
    }
    web::ojson mj;
    mj["id"] = m.id;
    mj["name"] = m.name;
    mj["code"] = m.code;
    mj["sort_order"] = m.sort_order;
    mj["classes"] = std::move(classes);
    majors.push_back(std::move(mj));
  }
  web::ojson j;
  j["id"] = v.id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["sort_order"] = v.sort_order;
  j["majors"] = std::move(majors);
  return j;
}

web::ojson TeacherOrgAssignmentJSON(const repository::TeacherOrgAssignment& v) {
  web::ojson j;
  j["id"] = v.id;
  j["user_id"] = v.user_id;
  j["username"] = v.username;
  j["display_name"] = v.display_name;
  j["subject"] = v.subject;
  j["role"] = v.role;
  // From here to the class name, an id of 0 or an empty name means "not set" and its key is
  // omitted. An assignment with college_id 4 and the other two ids 0 yields "college_id": 4 and
  // neither "major_id" nor "org_class_id".
  if (v.primary_role_group_id != 0) j["primary_role_group_id"] = v.primary_role_group_id;
  if (!v.primary_role_group_name.empty()) j["primary_role_group_name"] = v.primary_role_group_name;
  if (v.college_id != 0) j["college_id"] = v.college_id;
  if (v.major_id != 0) j["major_id"] = v.major_id;
  if (v.org_class_id != 0) j["org_class_id"] = v.org_class_id;
  if (!v.college_name.empty()) j["college_name"] = v.college_name;
  if (!v.major_name.empty()) j["major_name"] = v.major_name;
  if (!v.class_name.empty()) j["class_name"] = v.class_name;
  // Written even when empty, unlike the optional keys above.
  j["assignment_type"] = v.assignment_type;
  j["remark"] = v.remark;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson TeacherScopeJSON(const repository::TeacherScope& v, bool is_admin) {
  // Classes are a flat list here, so each entry repeats its major and college, unlike the nested
  // tree of OrgCollegeNodeJSON.
  web::ojson classes = web::ojson::array();
  for (const repository::TeacherScopedClass& k : v.classes) {
    web::ojson kj;
    kj["id"] = k.id;
    kj["name"] = k.name;
    kj["grade"] = k.grade;
    kj["enrollment_year"] = k.enrollment_year;
    kj["major_id"] = k.major_id;
    kj["major_name"] = k.major_name;
    kj["college_id"] = k.college_id;
    kj["college_name"] = k.college_name;
    kj["assignment_types"] = k.assignment_types;
    kj["student_count"] = k.student_count;
    classes.push_back(std::move(kj));
  }
  web::ojson j;
  j["user_id"] = v.user_id;
  // Comes from the caller's argument, not from the scope record.
  j["is_admin"] = is_admin;
  // Both counts are taken from the record as they stand and not worked out from the array built
  // above, so whoever fills the scope has to keep them in step with its classes. The same holds
  // for class_ids.
  j["assignment_count"] = v.assignment_count;
  j["class_count"] = v.class_count;
  j["classes"] = std::move(classes);
  j["class_ids"] = v.class_ids;
  return j;
}

}  // namespace orvella::orghandler
