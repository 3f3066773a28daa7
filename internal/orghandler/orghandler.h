// The organisation API under /api/v1/org: the roster tree, colleges, majors, classes and rostered
// students, teacher assignments with their CSV import, the student CSV import, and a teacher's own
// views limited to the teaching scope.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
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
}  // namespace orvella::repository
namespace orvella::s3 {
class Client;
}
namespace orvella::orghandler {

struct Handler {
  repository::Store& store;
  const s3::Client& minio;                                 // the object-store client
  std::function<std::string(const std::string&)> rewrite_url;  // presigned-URL host rewrite

  // ---- Tree, colleges, majors, classes, students (administrators)
  // GET /api/v1/org/tree
  void Tree(web::Context& c) const;
  // GET|POST /api/v1/org/colleges, PUT|DELETE /api/v1/org/colleges/:id
  void ListColleges(web::Context& c) const;
  void CreateCollege(web::Context& c) const;
  void UpdateCollege(web::Context& c) const;
  void DeleteCollege(web::Context& c) const;
  // GET /api/v1/org/colleges/:id/teachers
  void ListCollegeTeachers(web::Context& c) const;
  // GET /api/v1/org/majors?college_id=, POST, PUT|DELETE /api/v1/org/majors/:id
  void ListMajors(web::Context& c) const;
  void CreateMajor(web::Context& c) const;
  void UpdateMajor(web::Context& c) const;
  void DeleteMajor(web::Context& c) const;
  // GET /api/v1/org/majors/:id/teachers
  void ListMajorTeachers(web::Context& c) const;
  // GET /api/v1/org/classes?major_id=, POST, PUT|DELETE /api/v1/org/classes/:id
  void ListClasses(web::Context& c) const;
  void CreateClass(web::Context& c) const;
  void UpdateClass(web::Context& c) const;
  void DeleteClass(web::Context& c) const;
  // GET|POST /api/v1/org/classes/:id/students
  void ListStudents(web::Context& c) const;
  void CreateStudent(web::Context& c) const;
  // GET /api/v1/org/students
  void ListAllStudents(web::Context& c) const;
  // PUT|DELETE /api/v1/org/students/:id
  void UpdateStudent(web::Context& c) const;
  void DeleteStudent(web::Context& c) const;
  // GET /api/v1/org/classes/:id/students/import/template
  void StudentImportTemplate(web::Context& c) const;
  // POST /api/v1/org/classes/:id/students/import
  void ImportStudents(web::Context& c) const;

  // ---- Teacher assignments (administrators)
  // POST /api/v1/org/teachers/assign
  void AssignTeacher(web::Context& c) const;
  // DELETE /api/v1/org/teacher-assignments/:id
  void RemoveTeacherAssignment(web::Context& c) const;
  // GET /api/v1/org/teacher-assignments/import/template
  void TeacherAssignmentImportTemplate(web::Context& c) const;
  // POST /api/v1/org/teacher-assignments/import
  void ImportTeacherAssignments(web::Context& c) const;

  // ---- A teacher's own views (admin and teacher)
  // GET /api/v1/org/my/teaching-scope
  void MyTeachingScope(web::Context& c) const;
  // GET /api/v1/org/my/classes/:id/students
  void MyClassStudents(web::Context& c) const;
  // GET /api/v1/org/my/classes/:id/textbook-assignments
  void MyClassTextbookAssignments(web::Context& c) const;

  // ---- Class experiment and textbook assignments (administrators)
  // GET|POST /api/v1/org/classes/:id/experiment-assignments
  void ListClassExperimentAssignments(web::Context& c) const;
  void CreateClassExperimentAssignment(web::Context& c) const;
  // DELETE /api/v1/org/experiment-assignments/:id
  void DeleteClassExperimentAssignment(web::Context& c) const;
  // GET|POST /api/v1/org/classes/:id/textbook-assignments
  void ListClassTextbookAssignments(web::Context& c) const;
  void CreateClassTextbookAssignment(web::Context& c) const;
  // DELETE /api/v1/org/textbook-assignments/:id
  void DeleteClassTextbookAssignment(web::Context& c) const;

  // ---- Class learning (admin and teacher, a teacher for the classes of the teaching scope)
  // GET /api/v1/org/classes/:id/learning-overview
  void GetClassLearningOverview(web::Context& c) const;
  // GET|PUT /api/v1/org/classes/:id/students/:studentId/learning-states
  void ListStudentLearningStates(web::Context& c) const;
  void UpsertStudentLearningState(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-states/batch
  void BatchUpsertLearningStates(web::Context& c) const;
  // POST /api/v1/org/classes/:id/students/:studentId/learning-evidence
  void CreateStudentLearningEvidence(web::Context& c) const;
  // GET /api/v1/org/classes/:id/learning-evidence
  void ListClassLearningEvidence(web::Context& c) const;
  // POST /api/v1/org/learning/note-media/upload/init, GET /api/v1/org/learning/note-media/play-url
  void InitLearningNoteMediaUpload(web::Context& c) const;
  void LearningNoteMediaPlayURL(web::Context& c) const;
  // GET (admin and teacher) | PUT (administrators) /api/v1/org/learning/mastery-rules
  void GetLearningMasteryRules(web::Context& c) const;
  // GET /api/v1/org/learning/rollup
  void GetLearningRollup(web::Context& c) const;
  void SaveLearningMasteryRules(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-evidence/:evidenceId/rebind (administrators)
  void RebindLearningEvidence(web::Context& c) const;
  // POST /api/v1/org/classes/:id/learning-evidence/batch-rebind (administrators)
  void BatchRebindWeakMatchEvidence(web::Context& c) const;
  // POST /api/v1/org/learning/assign-remediation
  void AssignLearningRemediation(web::Context& c) const;

  // ---- Learning dashboard (admin and teacher; a teacher sees the teaching scope only)
  void ListLearningSemesters(web::Context& c) const;
  void GetLearningDashboard(web::Context& c) const;
  void GetLearningSuggestions(web::Context& c) const;
  void GetLearningAnalytics(web::Context& c) const;
  void ListNodeExperiments(web::Context& c) const;
  void GetTextbookMasteryOverlay(web::Context& c) const;
  void ExportClassLearningEvidenceCSV(web::Context& c) const;
  void StudentLearningReportHTML(web::Context& c) const;

  // ---- Grade summary (admin and teacher; a teacher sees the teaching scope only)
  // GET /api/v1/org/grade-summary
  void GradeSummary(web::Context& c) const;
  // GET /api/v1/org/grade-summary/export.csv
  void ExportGradeSummaryCSV(web::Context& c) const;
};

// ---- Guards other handlers call before class-level work

// Passes for an administrator (role claim "admin") or a caller whose teaching scope holds the
// class. Otherwise throws web::HttpError: 401 "unauthorized" without claims or with user ID 0,
// 403 "class not in teaching scope"; a scope that can't be read answers 500 "scope check
// failed". Names the failing step "scope check failed"; the caller names its next step.
void RequireTeacherClassAccess(web::Context& c, repository::Store& store, int64_t class_id);

// The ":id" path value of the "/api/v1/org/my/classes/:id" endpoints: a decimal integer above 0,
// else throws web::HttpError 400 "invalid class id".
int64_t MyClassID(const web::Context& c);

// ---- Reply forms, keys in the records' order, times RFC 3339

web::ojson ToJSON(const repository::College& v);
web::ojson ToJSON(const repository::Major& v);
web::ojson ToJSON(const repository::OrgClass& v);
// "student_identity_id" is left out when 0.
web::ojson ToJSON(const repository::OrgStudent& v);
web::ojson ToJSON(const repository::OrgStudentListItem& v);
web::ojson ToJSON(const repository::OrgCollegeNode& v);
// IDs and names that are 0 or empty are left out.
web::ojson ToJSON(const repository::TeacherOrgAssignment& v);
// {"user_id", "is_admin", "assignment_count", "class_count", "classes", "class_ids"}
web::ojson ToJSON(const repository::TeacherScope& v, bool is_admin);
// "lesson_plan_id" is left out when there is no plan.
web::ojson ToJSON(const repository::ClassExperimentAssignment& v);
web::ojson ToJSON(const repository::ClassTextbookAssignment& v);
// Absent optionals are left out; times RFC 3339 in UTC, whole seconds.
web::ojson ToJSON(const repository::OrgGradeSummaryRow& v);
// "max_score" and "min_score" are left out without scores.
web::ojson ToJSON(const repository::OrgGradeSummaryStats& v);

// ---- CSV files

// The student import template and the teacher assignment import template (CR LF lines, no BOM).
std::string StudentImportTemplateCSV();
std::string TeacherAssignmentImportTemplateCSV();

}  // namespace orvella::orghandler
