// Role guards: the last step of the authenticated chain before a handler.
#pragma once

#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::auth {
struct Claims;
}

namespace orvella::middleware {

// A step that admits exactly these legacy roles (duplicates are harmless), plus users whose
// custom role group holds every permission of an admitted role's system group. No claims: 401
// {"error":"unauthorized"}; refused: 403 {"error":"permission denied"}.
web::Handler RequireRoles(std::vector<std::string> roles);

web::Handler RequireAdmin();           // admin
web::Handler RequireTeacher();         // admin, teacher
web::Handler RequireExamManager();     // admin, exam_staff
web::Handler RequireExamStaff();       // admin, exam_staff, draw_staff, proctor, grader
web::Handler RequireDrawStaff();       // admin, exam_staff, draw_staff
web::Handler RequireProctorRole();     // admin, exam_staff, proctor
web::Handler RequireLessonRead();      // admin, teacher, exam_staff, grader, viewer, proctor
web::Handler RequireLessonReview();    // admin, teacher, exam_staff, grader
web::Handler RequireExperimentRead();  // admin, teacher, exam_staff, grader, viewer
web::Handler RequireGraderRole();      // admin, exam_staff, teacher, grader
web::Handler RequireUpperViewer();     // admin, viewer
web::Handler RequireStudent();         // student
// Every staff account whatever its role or role group; a student token is refused 403
// {"error":"permission denied"} (it passes RequireStudent only), no claims 401.
web::Handler RequireStaff();

// The oversight guard: the user's permission codes (those of the loaded access, else the
// built-in list of the token's role) must hold one of "school.gov.view", "school.gov.manage",
// "upper.gov.view", "upper.gov.manage" to read, and one of the two ".manage" codes for any
// method but GET. No role admits by itself. No claims: 401 {"error":"unauthorized"}; refused:
// 403 {"error":"permission denied"}.
web::Handler RequireGov();

// Whether the request may pass a guard of `roles`: the role in the claims (the account's
// current role once LoadUserAccess has run) is admitted, or the user's custom group holds the
// whole, non-empty catalogue list of an admitted role.
bool RoleAllowed(const web::Context& c, const auth::Claims& claims,
                 const std::vector<std::string>& roles);

}  // namespace orvella::middleware
