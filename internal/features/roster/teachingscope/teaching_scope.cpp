// A teacher's own views, limited to the teaching scope.
#include <nlohmann/json.hpp>
#include <string>

#include "internal/features/roster/teachingscope/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/roster/class_assignments.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/org_json.h"
#include "internal/repository/roster/teaching_scope.h"
#include "internal/runtime/auth/auth.h"
#include "internal/services/roster/classaccess/class_access.h"
#include "platform/web/json_writer.h"

namespace orvella::features::roster::teachingscope {

void Handler::MyTeachingScope(web::Context& c) const {
  const auth::Claims& claims = middleware::StaffCaller(c);
  // For an admin no scope is resolved: the reply carries an otherwise default scope with the user
  // ID, and the true given to ToJSON sets it apart from a teacher's.
  if (claims.role == "admin") {
    repository::TeacherScope scope;
    scope.user_id = claims.user_id;
    return c.JSON(200, ToJSON(scope, true));
  }
  c.JSON(200, ToJSON(repository::ResolveTeacherScope(store, claims.user_id), false));
}

void Handler::MyClassStudents(web::Context& c) const {
  const int64_t class_id = rosterkit::MyClassID(c);
  // This has to run before the read: ListOrgStudents gets the class ID alone, so nothing after
  // this line ties the list to the caller.
  rosterkit::RequireTeacherClassAccess(c, store, class_id);
  // Set after the access check, so a failure from here on answers as a failed list whatever text
  // was in force before.
  c.SetFailText("list failed");
  // Unlike the administrators' list, a class without students answers "items": null.
  web::ReplyJSON(
      c, 200, repository::OrgStudentItemsJSON(repository::ListOrgStudents(store, class_id), true));
}

void Handler::MyClassTextbookAssignments(web::Context& c) const {
  const int64_t class_id = rosterkit::MyClassID(c);
  // As for the students, the list below is asked by class ID alone and relies on this check.
  rosterkit::RequireTeacherClassAccess(c, store, class_id);
  c.SetFailText("list failed");
  c.JSON(200, repository::RosterItems(repository::ListClassTextbookAssignments(store, class_id)));
}

}  // namespace orvella::features::roster::teachingscope
