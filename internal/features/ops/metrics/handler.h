#pragma once

#include <string>
#include <string_view>

#include "internal/features/ops/metrics/metrics.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct OpsSummary;
}

namespace orvella::features::ops::metrics {

struct Handler : MetricsDeps {
  // GET /metrics: 200 "text/plain; version=0.0.4; charset=utf-8"; a failed count answers 500
  // "# error loading metrics\n".
  void Prometheus(web::Context& c) const;
  // GET /api/internal/console-metrics: 401 {"ok": false, "error": "unauthorized"} without the
  // token; 500 {"ok": false, "error": "metrics query failed"}; 200 the figures and "health".
  void ConsoleMetrics(web::Context& c) const;
};

// The seven gauges, each a help, a type and a sample line.
std::string PrometheusText(const repository::OpsSummary& s);
// Whether the Authorization header carries `token`: "Bearer " exactly, then the token with
// blanks around it trimmed, compared in constant time; never with an empty token.
bool VerifyBearer(std::string_view header, std::string_view token);

}  // namespace orvella::features::ops::metrics
