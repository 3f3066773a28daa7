// The teaching scope's guard of class-level work: administrators reach every class, a teacher
// only the classes of their teaching assignments. The roster's and the learning features' class
// routes call it before they touch the class.
#pragma once

#include <cstdint>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::rosterkit {

// Passes for an administrator (role claim "admin") or a caller whose teaching scope holds the
// class. Otherwise throws web::HttpError: 401 "unauthorized" without claims or with user ID 0,
// 403 "class not in teaching scope"; a scope that can't be read answers 500 "scope check
// failed". Names the failing step "scope check failed"; the caller names its next step.
void RequireTeacherClassAccess(web::Context& c, repository::Store& store, int64_t class_id);

// The ":id" path value of the class routes: a decimal integer above 0, else throws
// web::HttpError 400 "invalid class id".
int64_t MyClassID(const web::Context& c);

}  // namespace orvella::rosterkit
