/*
 * Turns roster records into reply JSON in two ways. Records other than students are copied key by
 * key into a web::ojson tree, whose key order is the order of assignment. Students go through
 * templates over a writer: with web::JSONTreeWriter they yield a tree, with web::JSONWriter the
 * finished text of a list or page, so both forms share one definition of the keys. Moving an
 * assignment or a Field call therefore changes the reply.
 */
#include "internal/repository/roster/org_json.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/grade_summary.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/teacher_org.h"
#include "internal/repository/roster/teaching_scope.h"
#include "pkg/text/text.h"
#include "platform/web/json_writer.h"
#include "platform/web/reply.h"

namespace orvella::repository {
namespace {

// The keys of a student, written into `j`.
template <class W>
void PutStudent(W& w, const OrgStudent& v) {
  w.Field("id", v.id);
  w.Field("org_class_id", v.org_class_id);
  w.Field("student_no", v.student_no);
  w.Field("name", v.name);
  w.Field("id_card_no", v.id_card_no);
  w.Field("gender", v.gender);
  w.Field("phone", v.phone);
  w.Field("remark", v.remark);
  // An id of 0 means the student has no linked identity, and the key is dropped rather than
  // written as 0. Such a student has 11 keys, a linked one 12.
  if (v.student_identity_id != 0) w.Field("student_identity_id", v.student_identity_id);
  w.Field("is_active", v.is_active);
  // Fractions of a second are kept: a time 120 microseconds past 07:08:09 is written as
  // 07:08:09.00012Z.
  w.NanoTimeField("created_at", v.created_at);
  w.NanoTimeField("updated_at", v.updated_at);
}

// Holds the object's begin and end apart from PutStudent, so that WriteStudentItem can put the
// same keys into an object of its own.
template <class W>
void WriteStudent(W& w, const OrgStudent& v) {
  w.BeginObject();
  PutStudent(w, v);
  w.EndObject();
}

// The student's keys and those of the class, major and college lie side by side in one flat
// object. Calling WriteStudent here would open a second object inside it. Unlike the identity id,
// a major or college id of 0 is still written.
template <class W>
void WriteStudentItem(W& w, const OrgStudentListItem& v) {
  w.BeginObject();
  PutStudent(w, v.student);
  w.Field("class_name", v.class_name);
  w.Field("grade", v.grade);
  w.Field("major_id", v.major_id);
  w.Field("major_name", v.major_name);
  w.Field("college_id", v.college_id);
  w.Field("college_name", v.college_name);
  w.EndObject();
}

}  // namespace

web::ojson ToJSON(const College& v) {
  web::ojson j;
  j["id"] = v.id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["remark"] = v.remark;
  j["sort_order"] = v.sort_order;
  // The formatted time keeps its fraction, unlike the times of the grade summary, which
  // web::PutTime cuts to whole seconds.
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson ToJSON(const Major& v) {
  web::ojson j;
  j["id"] = v.id;
  j["college_id"] = v.college_id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["remark"] = v.remark;
  j["sort_order"] = v.sort_order;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson ToJSON(const OrgClass& v) {
  web::ojson j;
  j["id"] = v.id;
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

web::ojson ToJSON(const OrgStudent& v) {
  // Runs the same template as the text replies, so a key added to PutStudent shows up in the tree
  // and in the text alike.
  web::JSONTreeWriter w;
  WriteStudent(w, v);
  return w.Take();
}

web::ojson ToJSON(const OrgStudentListItem& v) {
  web::JSONTreeWriter w;
  WriteStudentItem(w, v);
  return w.Take();
}

web::ojson ToJSON(const OrgCollegeNode& v) {
  // Starts as an explicit array because a default web::ojson is null: a college without majors
  // must give "majors":[] and not null.
  web::ojson majors = web::ojson::array();
  for (const OrgMajorNode& m : v.majors) {
    // Declared inside the loop, so each major begins with an empty array after the previous one
    // was moved away; a major without classes gives [].
    web::ojson classes = web::ojson::array();
    for (const OrgClassNode& k : m.classes) {
      web::ojson kj;
      kj["id"] = k.id;
      kj["name"] = k.name;
      kj["grade"] = k.grade;
      kj["enrollment_year"] = k.enrollment_year;
      kj["sort_order"] = k.sort_order;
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
  // Built last, when the nested arrays are complete and can be moved in instead of copied. The
  // order of the keys depends only on the assignments below.
  web::ojson j;
  j["id"] = v.id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["sort_order"] = v.sort_order;
  j["majors"] = std::move(majors);
  return j;
}

web::ojson ToJSON(const TeacherOrgAssignment& v) {
  web::ojson j;
  j["id"] = v.id;
  j["user_id"] = v.user_id;
  j["username"] = v.username;
  j["display_name"] = v.display_name;
  j["subject"] = v.subject;
  j["role"] = v.role;
  // An assignment may name just part of the chain. With only a major set, "major_id" and
  // "major_name" appear while the keys of the college and class are absent, so a reader must test
  // for them. Texts such as "subject" and "remark" stay even when empty.
  if (v.primary_role_group_id != 0) j["primary_role_group_id"] = v.primary_role_group_id;
  web::PutNonEmpty(j, "primary_role_group_name", v.primary_role_group_name);
  if (v.college_id != 0) j["college_id"] = v.college_id;
  if (v.major_id != 0) j["major_id"] = v.major_id;
  if (v.org_class_id != 0) j["org_class_id"] = v.org_class_id;
  web::PutNonEmpty(j, "college_name", v.college_name);
  web::PutNonEmpty(j, "major_name", v.major_name);
  web::PutNonEmpty(j, "class_name", v.class_name);
  j["assignment_type"] = v.assignment_type;
  j["remark"] = v.remark;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

// `is_admin` is no part of the scope record, so the caller has to supply it.
web::ojson ToJSON(const TeacherScope& v, bool is_admin) {
  web::ojson classes = web::ojson::array();
  for (const TeacherScopedClass& k : v.classes) {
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
  j["is_admin"] = is_admin;
  // Both counts are copied from the record and not taken from the size of `classes`, so whoever
  // fills the scope must keep them in step with the list.
  j["assignment_count"] = v.assignment_count;
  j["class_count"] = v.class_count;
  j["classes"] = std::move(classes);
  j["class_ids"] = v.class_ids;
  return j;
}

web::ojson ToJSON(const ClassExperimentAssignment& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["org_class_id"] = v.org_class_id;
  j["experiment_id"] = v.experiment_id;
  j["experiment_name"] = v.experiment_name;
  j["subject"] = v.subject;
  // Only the id disappears without a plan; "lesson_plan_name" below is written regardless, as ""
  // when it is empty.
  web::PutOpt(j, "lesson_plan_id", v.lesson_plan_id);
  j["lesson_plan_name"] = v.lesson_plan_name;
  j["sort_order"] = v.sort_order;
  j["remark"] = v.remark;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson ToJSON(const ClassTextbookAssignment& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["org_class_id"] = v.org_class_id;
  j["textbook_id"] = v.textbook_id;
  j["textbook_name"] = v.textbook_name;
  j["textbook_code"] = v.textbook_code;
  j["subject_code"] = v.subject_code;
  j["grade"] = v.grade;
  j["volume"] = v.volume;
  j["publisher"] = v.publisher;
  j["school_segment"] = v.school_segment;
  j["sort_order"] = v.sort_order;
  j["remark"] = v.remark;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

web::ojson ToJSON(const OrgGradeSummaryRow& v) {
  web::ojson j = web::ojson::object();
  j["submission_id"] = v.submission_id;
  j["session_id"] = v.session_id;
  j["session_title"] = v.session_title;
  j["college_id"] = v.college_id;
  j["college_name"] = v.college_name;
  j["major_id"] = v.major_id;
  j["major_name"] = v.major_name;
  j["org_class_id"] = v.org_class_id;
  j["org_class_name"] = v.org_class_name;
  j["student_id"] = v.student_id;
  j["student_no"] = v.student_no;
  j["student_name"] = v.student_name;
  j["experiment_id"] = v.experiment_id;
  j["experiment_name"] = v.experiment_name;
  j["subject"] = v.subject;
  j["seat_no"] = v.seat_no;
  j["status"] = v.status;
  // Presence is decided by the optional, not by the value: a score of 0 is a real score and is
  // written, while an unset one leaves no key. The same holds for "duration_seconds" below.
  web::PutOpt(j, "score", v.score);
  j["review_comment"] = v.review_comment;
  j["reviewer_name"] = v.reviewer_name;
  // The fraction is cut off, not rounded: 22:13:21.5 becomes 22:13:21Z.
  web::PutTime(j, "submitted_at", v.submitted_at);
  web::PutTime(j, "reviewed_at", v.reviewed_at);
  web::PutTime(j, "started_at", v.started_at);
  web::PutTime(j, "ended_at", v.ended_at);
  web::PutOpt(j, "duration_seconds", v.duration_seconds);
  j["has_report"] = v.has_report;
  return j;
}

web::ojson ToJSON(const OrgGradeSummaryStats& v) {
  web::ojson j = web::ojson::object();
  j["total_count"] = v.total_count;
  j["scored_count"] = v.scored_count;
  // Stays in the reply without any scores, as 0, so "scored_count" is what tells a missing average
  // from a real average of 0.
  j["avg_score"] = v.avg_score;
  web::PutOpt(j, "max_score", v.max_score);
  web::PutOpt(j, "min_score", v.min_score);
  j["student_count"] = v.student_count;
  return j;
}

std::string OrgStudentItemsJSON(const std::vector<OrgStudent>& students, bool null_when_empty) {
  // The empty list is answered here, before the writer is reached, because its form depends on the
  // caller. For a list with students the flag makes no difference.
  if (students.empty()) return null_when_empty ? R"({"items":null})" : R"({"items":[]})";
  // Naming web::JSONWriter in the lambda makes WriteStudent write straight to text, without
  // building a tree first.
  return web::WriteItems(
      students, [](web::JSONWriter& w, const OrgStudent& s) { WriteStudent(w, s); }, 320);
}

std::string OrgStudentPageJSON(const OrgStudentListPage& page) {
  // An empty page is always "items":[], with no null form. `total` is passed through from the
  // record and can exceed the items on the page, for example 30 with two items shown.
  return web::WriteItemsPage(
      page.items, page.total, page.page, page.page_size,
      [](web::JSONWriter& w, const OrgStudentListItem& s) { WriteStudentItem(w, s); }, 448);
}

}  // namespace orvella::repository
