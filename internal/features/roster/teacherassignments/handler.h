// The teacher assignments' endpoints (teacher_assignments.cpp).
#pragma once

#include "internal/features/roster/teacherassignments/teacherassignments.h"
#include "platform/web/web.h"

namespace orvella::features::roster::teacherassignments {

struct Handler : TeacherAssignmentsDeps {
  // GET /api/v1/org/colleges/:id/teachers
  void ListCollegeTeachers(web::Context& c) const;
  // GET /api/v1/org/majors/:id/teachers
  void ListMajorTeachers(web::Context& c) const;
  // POST /api/v1/org/teachers/assign
  void AssignTeacher(web::Context& c) const;
  // DELETE /api/v1/org/teacher-assignments/:id
  void RemoveTeacherAssignment(web::Context& c) const;
  // GET /api/v1/org/teacher-assignments/import/template
  void TeacherAssignmentImportTemplate(web::Context& c) const;
  // POST /api/v1/org/teacher-assignments/import
  void ImportTeacherAssignments(web::Context& c) const;
};

}  // namespace orvella::features::roster::teacherassignments
