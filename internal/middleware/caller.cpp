/*
 * Turns the claims stored in the request context into the caller a handler needs, by reference or
 * as an ID. Missing or unsuitable claims end the handler through a thrown web::HttpError, except
 * in FindCaller and CallerID, which report absence in their result.
 */
#include "internal/middleware/caller.h"

#include <optional>
#include <string>

namespace orvella::middleware {

const auth::Claims* FindCaller(const web::Context& c) { return c.Find<auth::Claims>(); }

const auth::Claims& Caller(const web::Context& c) {
  const auth::Claims* claims = FindCaller(c);
  if (claims == nullptr) throw web::HttpError(401, "unauthorized");
  return *claims;
}

const auth::Claims& StaffCaller(const web::Context& c) {
  const auth::Claims& claims = Caller(c);
  if (claims.user_id == 0) throw web::HttpError(401, "unauthorized");
  return claims;
}

std::optional<int64_t> CallerID(const web::Context& c) {
  const auth::Claims* me = FindCaller(c);
  if (me == nullptr || me->user_id == 0) return std::nullopt;
  return me->user_id;
}

int64_t StudentIdentityID(const web::Context& c) {
  const auth::Claims& claims = Caller(c);
  if (claims.role != "student" || claims.student_identity_id <= 0) {
    throw web::HttpError(403, "student only");
  }
  return claims.student_identity_id;
}

repository::PageReq Page(const web::Context& c) {
  // These strings own the text that the views passed below point into, so they must live until
  // PageFromQuery returns. An absent key stays nullopt, distinct from an empty value.
  std::optional<std::string> page = c.req().QueryOpt("page");
  std::optional<std::string> size = c.req().QueryOpt("page_size");
  return repository::PageFromQuery(page ? std::optional<std::string_view>(*page) : std::nullopt,
                                   size ? std::optional<std::string_view>(*size) : std::nullopt);
}

}  // namespace orvella::middleware
