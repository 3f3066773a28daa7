// The request kit's caller and paging: who is calling (the claims the token check stored), and
// the page a list request asks for. A missing caller is answered here, not in each handler.
//
//   const auth::Claims& me = middleware::Caller(c);        // 401 "unauthorized" when none
//   std::optional<int64_t> by = middleware::CallerID(c);   // none without an account
//   repository::PageReq page = middleware::Page(c);        // "page", "page_size"
#pragma once

#include <cstdint>
#include <optional>

#include "internal/repository/core/paging.h"
#include "internal/runtime/auth/auth.h"
#include "platform/web/web.h"

namespace orvella::middleware {

// The verified claims of the request, or null on a route without the token check.
const auth::Claims* FindCaller(const web::Context& c);
// The verified claims; throws web::HttpError 401 "unauthorized" when there are none.
const auth::Claims& Caller(const web::Context& c);
// A staff caller: claims that name an account (user ID above 0); otherwise 401 "unauthorized".
const auth::Claims& StaffCaller(const web::Context& c);
// The caller's account ID for the records a request writes ("created_by", "reviewed_by", …):
// none without claims or for claims that name no account (user ID 0).
std::optional<int64_t> CallerID(const web::Context& c);
// The student identity of a student token: 401 "unauthorized" without claims, 403 "student only"
// for any other token.
int64_t StudentIdentityID(const web::Context& c);

// The paging query of a list: repository::PageFromQuery over "page" and "page_size" (neither key
// asks for the whole list). Not yet normalised: the store applies the rule.
repository::PageReq Page(const web::Context& c);

}  // namespace orvella::middleware
