/*
 * Computes the counts shown for reporting and keeps one summary per child school. The figures for
 * required items, alerts and the dashboard are calculated from the live tables at each call, while
 * summaries hold the last reported values. The alert and dashboard functions each gather their
 * counts in a single statement, so the numbers of one result come from the same moment. Nothing
 * here passes computed figures into a summary: the caller supplies them.
 */
#include "internal/repository/gov/gov.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// Gives one entry per required, adopted catalogue item that has an origin code. The counts are
// separate subqueries because joining reservations and reports directly would multiply rows. A
// report counts when it is graded with a score of at least 60, so 60 counts and 59 does not, and a
// missing score is taken as 0. The entries carry no id and no set order, so they suit totals, not
// lookups.
std::vector<GovItemFigures> SankaiItems(Store& store) {
  pg::Result r = store.pool.Query(
      "SELECT p.times_required,"
      " (SELECT count(*) FROM gov_reservations v WHERE v.publication_id = p.id"
      "   AND v.status = 'approved'),"
      " (SELECT count(*) FROM gov_reports g JOIN gov_reservations v ON v.id = g.reservation_id"
      "   WHERE v.publication_id = p.id AND g.status = 'graded' AND COALESCE(g.score, 0) >= 60)"
      " FROM gov_publications p JOIN gov_catalog_refs c ON c.publication_id = p.id"
      " WHERE p.kind = 'catalog' AND p.required AND p.origin_code <> '' AND c.adopted");
  std::vector<GovItemFigures> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.times_required = pg::Int(row[0]),
                   .approved = pg::Int(row[1]),
                   .good_reports = pg::Int(row[2])});
  }
  return out;
}

namespace {

// "max_hold" of a hazmat value read as a whole number (a number or a text of digits); anything
// else counts as 0, so a mistyped value never fails the counts.
constexpr char kMaxHold[] =
    "(CASE WHEN json_typeof(s.hazmat_json) <> 'object' THEN 0"
    " WHEN json_typeof(s.hazmat_json -> 'max_hold') = 'number'"
    "   AND (s.hazmat_json ->> 'max_hold') ~ '^-?[0-9]{1,18}$'"
    "   THEN (s.hazmat_json ->> 'max_hold')::bigint"
    " WHEN json_typeof(s.hazmat_json -> 'max_hold') = 'string'"
    "   AND btrim(s.hazmat_json ->> 'max_hold') ~ '^-?[0-9]{1,18}$'"
    "   THEN btrim(s.hazmat_json ->> 'max_hold')::bigint"
    " ELSE 0 END)";

}  // namespace

// Stock counts items at or below their threshold; a threshold of 0 switches the alert off. Risk
// adds hazmat items above their maximum to pending hazmat approvals: with max_hold 5, a quantity
// of 6 counts and 5 does not, and a maximum of 0 or less means no limit. kMaxHold refers to the
// table as s, so the subquery needs that alias. Its limit of 18 digits keeps the cast within
// bigint.
GovAlerts GovAlertCounts(Store& store) {
  pg::Row row = store.pool.QueryRow(
      std::string("SELECT"
                  " (SELECT count(*) FROM gov_stock_items s WHERE s.alert_below > 0"
                  "   AND s.quantity <= s.alert_below),"
                  " (SELECT count(*) FROM gov_stock_items s WHERE s.kind = 'hazmat' AND ") +
      kMaxHold + " > 0 AND " + kMaxHold +
      " < s.quantity)"
      " + (SELECT count(*) FROM gov_approvals WHERE kind = 'hazmat' AND status = 'pending')");
  return {.stock = pg::Int(row[0]), .risk = pg::Int(row[1])};
}

// The low-stock condition repeats the one in GovAlertCounts, so a change to one belongs in the
// other. Pending approvals of every kind are counted here, not just hazmat ones.
GovDashboard GovDashboardCounts(Store& store) {
  pg::Row row = store.pool.QueryRow(
      "SELECT (SELECT count(*) FROM gov_plans),"
      " (SELECT count(*) FROM gov_reservations WHERE status = 'pending'),"
      " (SELECT count(*) FROM gov_stock_items WHERE alert_below > 0 AND quantity <= alert_below),"
      " (SELECT count(*) FROM gov_reports WHERE status = 'submitted'),"
      " (SELECT count(*) FROM gov_approvals WHERE status = 'pending')");
  return {.plans = pg::Int(row[0]),
          .pending_reservations = pg::Int(row[1]),
          .stock_alerts = pg::Int(row[2]),
          .open_reports = pg::Int(row[3]),
          .pending_approvals = pg::Int(row[4])};
}

// Keeps only the latest report of a child: a second call replaces all figures and the report time,
// and no history remains.
void UpsertGovSummary(Store& store, int64_t child_id, int64_t stock_alerts, int64_t risk_alerts,
                      const std::string& detail_json, double rate) {
  // Blank text is not valid JSON and would fail the cast below, so it becomes an empty object, as
  // does "null".
  const std::string detail =
      detail_json.find_first_not_of(" \t\r\n") == std::string::npos || detail_json == "null"
          ? "{}"
          : detail_json;
  store.pool.Exec(
      "INSERT INTO gov_summaries (child_id, sankai_rate, stock_alert_count, risk_alert_count,"
      " detail_json, reported_at) VALUES ($1, $2, $3, $4, $5::json, now())"
      " ON CONFLICT (child_id) DO UPDATE SET sankai_rate = EXCLUDED.sankai_rate,"
      " stock_alert_count = EXCLUDED.stock_alert_count,"
      " risk_alert_count = EXCLUDED.risk_alert_count, detail_json = EXCLUDED.detail_json,"
      " reported_at = now()",
      child_id, rate, stock_alerts, risk_alerts, detail);
}

// The inner join supplies the school's name and code, and leaves out a summary whose child_id
// matches no registered school. Schools with the same name are ordered by id, which keeps the list
// stable.
std::vector<GovSummary> ListGovSummaries(Store& store) {
  pg::Result r = store.pool.Query(
      "SELECT g.child_id, s.name, s.school_code, g.sankai_rate, g.stock_alert_count,"
      " g.risk_alert_count, g.detail_json::text, " +
      pg::Micros("g.reported_at") +
      " FROM gov_summaries g JOIN registered_schools s ON s.id = g.child_id"
      " ORDER BY s.name, g.child_id");
  std::vector<GovSummary> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.child_id = pg::Int(row[0]),
                   .child_name = pg::Text(row[1]),
                   .child_code = pg::Text(row[2]),
                   .sankai_rate = pg::Float(row[3]),
                   .stock_alert_count = pg::Int(row[4]),
                   .risk_alert_count = pg::Int(row[5]),
                   .detail_json = pg::Text(row[6]),
                   .reported_at = pg::Time(row[7])});
  }
  return out;
}

}  // namespace orvella::repository
