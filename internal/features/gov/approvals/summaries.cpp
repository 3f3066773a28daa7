/*
 * Sends a node's three-openings rate and alert counts to the level above. A school computes them
 * from its own catalogue and alerts, while an upper node combines the summaries it has stored from
 * below. Both ways end in govsync::PushSummary, turn its failure into a 502 that carries the
 * error's text, and answer with the figures just sent.
 */
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/gov/approvals/handler.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/govsync/govsync.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"

namespace orvella::features::gov::approvals {
namespace {

web::ojson Sent(double rate, int64_t stock, int64_t risk) {
  return web::ojson{
      {"sankai_rate", rate}, {"stock_alert_count", stock}, {"risk_alert_count", risk}};
}

}  // namespace

void Handler::PushSummary(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  const orvella::gov::CatalogueRates cat = orvella::gov::RatesOfCatalogue(store);
  const double rate = cat.rates.average;
  c.SetFailText("统计失败");
  const repository::GovAlerts alerts = repository::GovAlertCounts(store);
  // Keys in alphabetical order.
  const nlohmann::ordered_json detail{
      {"reported_at", text::FormatRFC3339Nano(std::chrono::system_clock::now())},
      {"required", cat.required}};
  // Just the push is inside the try, so a failed read of rates or alerts above is not reported as
  // a failed push.
  try {
    govsync::PushSummary(store, seal_secret, alerts.stock, alerts.risk, detail.dump(), rate);
  } catch (const std::exception& e) {
    throw web::HttpError(502, std::string("上报失败: ") + e.what());
  }
  c.JSON(200, Sent(rate, alerts.stock, alerts.risk));
}

void Handler::Rollup(web::Context& c) const {
  if (!orvella::gov::UpperOnly(c, mode)) return;
  c.SetFailText("读取汇总失败");
  const std::vector<repository::GovSummary> all = repository::ListGovSummaries(store);
  // Stopping on an empty list also keeps the mean below from dividing by zero.
  if (all.empty()) throw web::HttpError(400, "还没有下级汇总");
  double sum = 0;
  int64_t stock = 0;
  int64_t risk = 0;
  for (const repository::GovSummary& s : all) {
    sum += s.sankai_rate;
    stock += s.stock_alert_count;
    risk += s.risk_alert_count;
  }
  // A plain mean that ignores how large a child is: rates of 60 and 90 give 75. The alert counts
  // are added up instead.
  const double rate = sum / static_cast<double>(all.size());
  const nlohmann::ordered_json detail{{"children", all.size()}};
  try {
    govsync::PushSummary(store, seal_secret, stock, risk, detail.dump(), rate);
  } catch (const std::exception& e) {
    throw web::HttpError(502, std::string("上报到上级失败: ") + e.what());
  }
  c.JSON(200, Sent(rate, stock, risk));
}

void Handler::ListSummaries(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovSummaries(store)));
}

}  // namespace orvella::features::gov::approvals
