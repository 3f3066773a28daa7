/*
 * Answers two requests: health runs the node checks and turns their summary into a status code,
 * while info returns a short description of the server from a cache kept per thread. Health
 * depends on the storage clients and the media server; info reads only the configured mode and
 * address.
 */
#include "internal/features/core/health/handler.h"

#include <nlohmann/json.hpp>

#include "internal/services/ops/health/checks.h"
#include "platform/web/json_writer.h"
#include "platform/web/reply.h"

namespace orvella::features::core::health {

CheckMap Handler::Checks() const { return healthkit::NodeChecks(clients, media); }

void Handler::Health(web::Context& c) const {
  CheckMap checks = Checks();
  const std::string status = healthkit::Status(checks);
  web::ojson body_checks = web::ojson::object();
  for (const auto& [name, value] : checks) body_checks[name] = value;
  // Any status but "ok" gives 503, so a caller can judge by the code alone while the body still
  // lists each check.
  c.JSON(status == "ok" ? 200 : 503,
         web::ojson{{"status", status}, {"mode", mode}, {"checks", body_checks}});
}

void Handler::Info(web::Context& c) const {
  // The body only changes with the configuration: built once per thread, again when a handler
  // of another configuration answers on it.
  struct Built {
    std::string mode, public_url, body;
  };
  thread_local Built built;
  // An empty body marks a thread's first call, since a dumped object has at least its braces.
  if (built.body.empty() || built.mode != mode || built.public_url != public_url) {
    web::ojson body{{"name", "orvella"}, {"version", "0.1.0"}, {"mode", mode}, {"api", "/api/v1"}};
    web::PutNonEmpty(body, "public_url", public_url);
    built = Built{mode, public_url, web::DumpJSON(body)};
  }
  c.Data(200, "application/json; charset=utf-8", built.body);
}

}  // namespace orvella::features::core::health
