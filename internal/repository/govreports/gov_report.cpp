#include "internal/repository/govreports/gov_report.h"

#include <algorithm>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<GovReport> ClaimGovReportOCRJobs(Store& store, int limit) {
  pg::Result r = store.pool.Query(
      "UPDATE gov_reports g SET ocr_status = 'processing', updated_at = now()"
      " FROM (SELECT id FROM gov_reports WHERE ocr_status = 'queued' ORDER BY id LIMIT $1"
      " FOR UPDATE SKIP LOCKED) due WHERE g.id = due.id"
      " RETURNING g.id, g.reservation_id, g.title, g.content, g.student_name, g.status, g.score,"
      " g.comment, g.scan_object_key, g.ocr_status, g.ocr_text, g.ocr_error, " +
          pg::Micros("g.confirmed_at"),
      limit <= 0 ? 2 : limit);
  std::vector<GovReport> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) {
    out.push_back({.id = row[0].as<int64_t>(),
                   .reservation_id = pg::OptInt(row[1]),
                   .title = row[2].as<std::string>(),
                   .content = row[3].as<std::string>(),
                   .student_name = row[4].as<std::string>(),
                   .status = row[5].as<std::string>(),
                   .score = pg::OptInt(row[6]),
                   .comment = row[7].as<std::string>(),
                   .scan_object_key = row[8].as<std::string>(),
                   .ocr_status = row[9].as<std::string>(),
                   .ocr_text = row[10].as<std::string>(),
                   .ocr_error = row[11].as<std::string>(),
                   .confirmed_at = pg::OptTime(row[12])});
  }
  std::sort(out.begin(), out.end(),
            [](const GovReport& a, const GovReport& b) { return a.id < b.id; });
  return out;
}

void FinishGovReportOCR(Store& store, int64_t report_id, const std::string& text) {
  const uint64_t n = store.pool.Exec(
      "UPDATE gov_reports SET ocr_status = 'done', ocr_text = $2, content = $2, ocr_error = '',"
      " status = 'draft', updated_at = now() WHERE id = $1 AND ocr_status = 'processing'",
      report_id, text);
  if (n == 0) throw NotFound();
}

void MarkGovReportOCRFailed(Store& store, int64_t report_id, const std::string& reason) {
  store.pool.Exec(
      "UPDATE gov_reports SET ocr_status = 'failed', ocr_error = $2, updated_at = now()"
      " WHERE id = $1",
      report_id, reason);
}

int RequeueStaleGovReportOCR(Store& store, std::chrono::seconds budget) {
  return static_cast<int>(store.pool.Exec(
      "UPDATE gov_reports SET ocr_status = 'queued', updated_at = now()"
      " WHERE ocr_status = 'processing' AND updated_at < now() - make_interval(secs => $1)",
      static_cast<int64_t>(budget.count())));
}

}  // namespace orvella::repository
