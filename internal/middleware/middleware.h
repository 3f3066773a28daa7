// The request middleware: engine-wide steps and the authenticated chain.
#pragma once

#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
class SetupState;
}  // namespace orvella::repository

namespace orvella::middleware {

// HSTS when the front proxy reports https.
web::Handler SecureHeaders();
// Cross-origin headers on every reply; OPTIONS answered 204.
web::Handler CORS();
// Refuses every non-exempt path until setup is completed.
web::Handler SetupRequired(repository::SetupState& setup);
// Requires and verifies a staff or student token; stores the claims under "claims".
web::Handler JWTAuth(std::string secret);

bool IsSetupExempt(std::string_view path);
bool PasswordChangeExempt(std::string_view path);
// Token from "Authorization: Bearer …", else the query keys access_token or token.
std::string BearerToken(const web::Request& req);
// Whether path equals entry or lies below it ("/admin" matches "/admin/x", not "/adminx").
bool PathMatches(std::string_view path, std::string_view entry);

}  // namespace orvella::middleware
