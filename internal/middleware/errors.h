// The replies of the errors no handler answers, set on the engine once for the whole server: a
// refusal of the store by its kind and text (invalid 400, forbidden 403, not found 404 "not
// found", conflict 409), a database that is busy (503 "database busy") or gone (503 "database
// unavailable"), and anything else the route's own 500 text. The cause of a failure is logged
// once, with the reply, the route and the caller; no client ever reads it.
#pragma once

#include <exception>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "platform/web/web.h"

namespace orvella::middleware {

// The status of a refusal's kind.
int RefusalStatus(repository::Refusal::Kind kind);

// Installs the error mappers and the failure log on `engine`.
void AnswerErrors(web::Router& engine);

// Logs one failure answered with `reply` (a 500 text, or the 503 of a database state): method,
// route pattern, reply, caller and the cause.
void LogFailure(const web::Context& c, std::string_view reply, const std::exception& cause);

}  // namespace orvella::middleware
