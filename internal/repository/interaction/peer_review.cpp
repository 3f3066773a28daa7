/*
 * Turns a session's review assignments into report totals with one aggregate query, and rounds the
 * mean score in integer arithmetic.
 */
#include "internal/repository/interaction/peer_review.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// sum / count to one decimal: times 10, rounded half away from zero, divided by 10; exact for
// integer inputs.
double PeerReviewMeanTenths(int64_t sum, int64_t count) {
  if (count <= 0) return 0;
  const bool negative = sum < 0;
  const int64_t n = (negative ? -sum : sum) * 10;
  // Adding half the divisor before dividing rounds to nearest: a sum of 25 over 4 scores gives n =
  // 250 and (500 + 4) / 8 = 63, so 6.3. Working on the absolute value makes -25 come out as -6.3.
  const int64_t tenths = (2 * n + count) / (2 * count);
  return static_cast<double>(negative ? -tenths : tenths) / 10.0;
}

}  // namespace

PeerReviewTotals PeerReviewReportTotals(Store& store, int64_t session_id) {
  pg::Row r = store.pool.QueryRow(
      "SELECT count(*), count(*) FILTER (WHERE status = 'submitted'),"
      " COALESCE(sum(total_score) FILTER (WHERE status = 'submitted'), 0),"
      " count(total_score) FILTER (WHERE status = 'submitted')"
      " FROM session_peer_review_assignments WHERE session_id = $1",
      session_id);
  PeerReviewTotals out;
  out.assignments = r[0].as<int64_t>();
  out.submitted = r[1].as<int64_t>();
  out.avg_score = PeerReviewMeanTenths(r[2].as<int64_t>(), r[3].as<int64_t>());
  return out;
}

}  // namespace orvella::repository
