/*
 * Builds the steps that run before the access load: reply headers, the setup gate and the token
 * check. Each returned handler either calls Next() or aborts with its own reply. The gate and the
 * password check share one path matcher over fixed lists.
 */
#include "internal/middleware/middleware.h"

#include <array>
#include <exception>
#include <nlohmann/json.hpp>

#include "internal/repository/core/store.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"

namespace orvella::middleware {
namespace {

// Each entry also opens everything below it, so keep entries narrow: "/api/v1/sync/push" is
// listed, not "/api/v1/sync".
constexpr std::array<std::string_view, 12> kSetupExempt = {
    "/admin",
    "/api/v1/local",
    "/health",
    "/setup",
    "/api/v1/health",
    "/api/v1/info",
    "/api/internal/console-metrics",
    "/api/v1/setup",
    "/api/v1/client/install",
    "/api/v1/sync/push",
    "/api/v1/sync/school-register",
    "/api/v1/sync/gov",
};

constexpr std::array<std::string_view, 5> kPasswordChangeExempt = {
    "/api/v1/auth/me",
    "/api/v1/auth/logout",
    "/api/v1/workspace/password",
    "/api/v1/workspace/messages",
    "/api/v1/setup/status",
};

}  // namespace

bool PathMatches(std::string_view path, std::string_view entry) {
  // The length test comes first, so the index below is in range: for "/adminx" and "/admin" it
  // reads path[6], an "x", and the answer is false.
  if (path.size() < entry.size() || path.compare(0, entry.size(), entry) != 0) return false;
  return path.size() == entry.size() || path[entry.size()] == '/';
}

bool IsSetupExempt(std::string_view path) {
  for (auto entry : kSetupExempt) {
    if (PathMatches(path, entry)) return true;
  }
  return false;
}

bool PasswordChangeExempt(std::string_view path) {
  for (auto entry : kPasswordChangeExempt) {
    if (PathMatches(path, entry)) return true;
  }
  return false;
}

std::string BearerToken(const web::Request& req) {
  std::string header = req.headers.Get("Authorization");
  // The scheme is matched case-sensitively and the rest is returned untrimmed. A bare "Bearer "
  // yields an empty token without a look at the query keys, and JWTAuth answers "missing token".
  if (header.size() >= 7 && header.compare(0, 7, "Bearer ") == 0) return header.substr(7);
  for (const char* key : {"access_token", "token"}) {
    std::string v = text::TrimSpace(req.Query(key));
    if (!v.empty()) return v;
  }
  return "";
}

web::Handler SecureHeaders() {
  return [](web::Context& c) {
    std::string proto = c.req().headers.Get("X-Forwarded-Proto");
    if (proto.empty()) proto = c.req().headers.Get("X-Forwarded-Protocol");
    if (proto == "https") {
      c.SetHeader("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
    }
    c.Next();
  };
}

web::Handler CORS() {
  return [](web::Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "*");
    c.SetHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    c.SetHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, X-Device-ID");
    // Answered before any later step, because browsers send preflight requests without the
    // Authorization header.
    if (c.req().method == "OPTIONS") {
      c.Status(204);
      c.Abort();
      return;
    }
    c.Next();
  };
}

web::Handler SetupRequired(repository::SetupState& setup) {
  return [&setup](web::Context& c) {
    if (IsSetupExempt(c.req().path)) {
      c.Next();
      return;
    }
    // A failed read is this step's failure (a busy store 503, like every other request).
    const std::string route_text = c.FailText();
    // If Completed() throws, the restoring line is skipped and this text stays in place for the
    // error reply. On success the route's own text returns before later steps run.
    c.SetFailText("setup check failed");
    const bool done = setup.Completed();
    c.SetFailText(route_text);
    if (!done) {
      c.AbortWithJSON(503, web::ojson{{"error", "setup_required"},
                                      {"message", "please complete setup at /setup"}});
      return;
    }
    c.Next();
  };
}

web::Handler JWTAuth(std::string secret) {
  return [secret = std::move(secret)](web::Context& c) {
    std::string token = BearerToken(c.req());
    if (token.empty()) {
      c.AbortWithError(401, "missing token");
      return;
    }
    try {
      c.Put(auth::ParseToken(token, secret));
    } catch (const auth::TokenError&) {
      c.AbortWithError(401, "invalid token");
      return;
    }
    c.Next();
  };
}

}  // namespace orvella::middleware
