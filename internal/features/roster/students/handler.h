// The rostered students' endpoints (students.cpp, student_import.cpp).
#pragma once

#include "internal/features/roster/students/students.h"
#include "platform/web/web.h"

namespace orvella::features::roster::students {

struct Handler : StudentsDeps {
  // ---- The list and the changes (students.cpp)
  // GET|POST /api/v1/org/classes/:id/students
  void ListStudents(web::Context& c) const;
  void CreateStudent(web::Context& c) const;
  // GET /api/v1/org/students
  void ListAllStudents(web::Context& c) const;
  // PUT|DELETE /api/v1/org/students/:id
  void UpdateStudent(web::Context& c) const;
  void DeleteStudent(web::Context& c) const;

  // ---- The import (student_import.cpp)
  // GET /api/v1/org/classes/:id/students/import/template
  void StudentImportTemplate(web::Context& c) const;
  // POST /api/v1/org/classes/:id/students/import
  void ImportStudents(web::Context& c) const;
};

}  // namespace orvella::features::roster::students
