#include "internal/middleware/errors.h"

#include <string>

#include "internal/middleware/caller.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::middleware {

int RefusalStatus(repository::Refusal::Kind kind) {
  switch (kind) {
    case repository::Refusal::kInvalid:
      return 400;
    case repository::Refusal::kForbidden:
      return 403;
    case repository::Refusal::kNotFound:
      return 404;
    case repository::Refusal::kConflict:
      return 409;
  }
  return 400;
}

void LogFailure(const web::Context& c, std::string_view reply, const std::exception& cause) {
  const auth::Claims* caller = FindCaller(c);
  log::Error("request failed", {{"method", c.req().method},
                                {"route", c.RoutePattern()},
                                {"reply", std::string(reply)},
                                {"caller", caller ? caller->username : std::string()},
                                {"caller_id", caller ? caller->user_id : 0},
                                {"error", pg::ErrorMessage(cause)}});
}

void AnswerErrors(web::Router& engine) {
  // A refusal of the store, whatever its type: the route's documented texts of a case are the
  // handler's own catch.
  engine.MapErrors([](const std::exception& e, web::Context& c) {
    const auto* r = dynamic_cast<const repository::Refusal*>(&e);
    if (r == nullptr) return false;
    c.Error(RefusalStatus(r->kind()), r->text());
    return true;
  });
  // No pool connection came free in time: the store is busy, not broken.
  engine.MapErrors([](const std::exception& e, web::Context& c) {
    if (dynamic_cast<const pg::PoolBusy*>(&e) == nullptr) return false;
    c.Error(503, "database busy");
    LogFailure(c, "database busy", e);
    return true;
  });
  // The database went away under the call: whether a write took effect is the database's to
  // tell, the client is told to come back.
  engine.MapErrors([](const std::exception& e, web::Context& c) {
    if (!pg::IsConnectionLost(e)) return false;
    c.Error(503, "database unavailable");
    LogFailure(c, "database unavailable", e);
    return true;
  });
  // Everything else a route answers with its own 500 text, logged here once.
  engine.OnError([](const web::Context& c, const std::exception& cause) {
    LogFailure(c, c.FailText(), cause);
  });
}

}  // namespace orvella::middleware
