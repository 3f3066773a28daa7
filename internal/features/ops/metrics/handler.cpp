/*
 * Builds two read-only views of the node's figures: a plain-text one from the stored counts, and a
 * JSON one behind a bearer check that joins stored figures, the live presence count and the health
 * checks. A failed database read ends either view with a 500. A failed presence count is only
 * logged and passed on as zero.
 */
#include "internal/features/ops/metrics/handler.h"

#include <chrono>
#include <cstdint>
#include <exception>

#include "internal/repository/ops/ops.h"
#include "internal/repository/ops/ops_json.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/ops/health/checks.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/redis/redis.h"

namespace orvella::features::ops::metrics {
namespace {

constexpr char kPrometheusType[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr auto kPresenceDeadline = std::chrono::seconds(2);

// Appends one metric as its HELP, TYPE and sample lines, each ended by a line feed. Nothing is
// escaped, so name and help must be plain text without backslashes or line breaks. A value of 3
// ends the block with a line such as "orvella_upload_active 3".
void Gauge(std::string& out, const char* name, const char* help, int64_t value) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += " gauge\n";
  out += name;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

}  // namespace

std::string PrometheusText(const repository::OpsSummary& s) {
  std::string out;
  Gauge(out, "orvella_sync_outbox_pending", "Pending sync outbox items", s.sync_outbox_pending);
  Gauge(out, "orvella_upload_pending", "Pending upload queue items", s.upload_pending);
  Gauge(out, "orvella_upload_active", "Active upload workers", s.upload_active);
  Gauge(out, "orvella_devices_total", "Registered terminal devices", s.devices);
  Gauge(out, "orvella_devices_online", "Online terminal devices", s.active_devices);
  Gauge(out, "orvella_sessions_total", "Total lesson sessions", s.sessions);
  Gauge(out, "orvella_users_active", "Active user accounts", s.active_users);
  return out;
}

bool VerifyBearer(std::string_view header, std::string_view token) {
  if (token.empty()) return false;
  constexpr std::string_view kPrefix = "Bearer ";
  // substr of a header shorter than the prefix yields what there is, which compares unequal. Past
  // this line the header has at least 7 characters, so the next substr cannot throw.
  if (header.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string given = text::TrimSpace(header.substr(kPrefix.size()));
  // Only the header's side is trimmed, so token must arrive already trimmed. "Bearer tok-11"
  // against "tok-1" ends here, 6 characters against 5.
  if (given.empty() || given.size() != token.size()) return false;
  return crypto::ConstantTimeEquals(given, token);
}

void Handler::Prometheus(web::Context& c) const {
  repository::OpsSummary s;
  try {
    repository::GetOpsCounts(store, s);
  } catch (const std::exception& e) {
    log::Error("metrics: counts failed", {{"error", pg::ErrorMessage(e)}});
    return c.String(500, "# error loading metrics\n");
  }
  c.String(200, PrometheusText(s), kPrometheusType);
}

void Handler::ConsoleMetrics(web::Context& c) const {
  if (!VerifyBearer(c.req().Header("Authorization"), console_token)) {
    return c.JSON(401, web::ojson{{"ok", false}, {"error", "unauthorized"}});
  }
  // Stays 0 when the count throws, so the console still gets its other figures.
  int64_t present = 0;
  try {
    present = online.OnlineCount(redis::DeadlineIn(kPresenceDeadline));
  } catch (const std::exception& e) {
    log::Warn("console metrics: count online devices failed", {{"error", std::string(e.what())}});
  }
  repository::ConsoleMetrics m;
  try {
    m = repository::GetConsoleMetrics(store, mode, present);
  } catch (const std::exception& e) {
    log::Error("console metrics: query failed", {{"error", pg::ErrorMessage(e)}});
    return c.JSON(500, web::ojson{{"ok", false}, {"error", "metrics query failed"}});
  }
  web::ojson body = {{"ok", true}};
  const web::ojson figures = repository::ToJSON(m);
  // The figures join "ok" at the top level of the body. "health" is set after them and would
  // replace a figure of that name.
  for (auto it = figures.begin(); it != figures.end(); ++it) body[it.key()] = it.value();
  const healthkit::CheckMap checks = healthkit::NodeChecks(clients, media);
  web::ojson health_checks = web::ojson::object();
  for (const auto& [k, v] : checks) health_checks[k] = v;
  // A poor health status does not change the HTTP code: the answer is still 200, and the console
  // has to read the status here.
  body["health"] = web::ojson{{"status", healthkit::Status(checks)}, {"checks", health_checks}};
  c.JSON(200, body);
}

}  // namespace orvella::features::ops::metrics
