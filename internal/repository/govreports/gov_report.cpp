/*
 * Carries lab reports through two linked state machines, both guarded by conditions in the UPDATE
 * statements. The report status runs from draft to submitted to graded, and ocr_status from queued
 * to processing to done or failed. A worker claims queued reports, then finishes or fails each
 * one; reports left in processing too long go back to the queue. Since updated_at also serves as
 * the age of a claim, writes to a report must keep it current.
 */
#include "internal/repository/govreports/gov_report.h"

#include <algorithm>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The thirteen columns of a report, in the record's order.
std::string ReportColumns(const std::string& p) {
  // The prefix is "" for plain reads and "g." for the claim, where both g and due have an id
  // column and a bare name would be ambiguous.
  return p + "id, " + p + "reservation_id, " + p + "title, " + p + "content, " + p +
         "student_name, " + p + "status, " + p + "score, " + p + "comment, " + p +
         "scan_object_key, " + p + "ocr_status, " + p + "ocr_text, " + p + "ocr_error, " +
         pg::Micros(p + "confirmed_at");
}

// Positions follow ReportColumns, so a new column must be added at the same place in both. The
// reservation, score and confirmation time are the optional ones.
GovReport ReportFromRow(const pg::Row& row) {
  return {.id = row[0].as<int64_t>(),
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
          .confirmed_at = pg::OptTime(row[12])};
}

}  // namespace

std::vector<GovReport> ListGovReports(Store& store) {
  pg::Result r =
      store.pool.Query("SELECT " + ReportColumns("") + " FROM gov_reports ORDER BY id DESC");
  std::vector<GovReport> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReportFromRow(row));
  return out;
}

GovReport GetGovReport(Store& store, int64_t id) {
  pg::Result r =
      store.pool.Query("SELECT " + ReportColumns("") + " FROM gov_reports WHERE id = $1", id);
  if (r.empty()) throw NotFound();
  return ReportFromRow(r[0]);
}

// Fills in the defaults before the insert, so an empty status is not written to the row.
GovReport CreateGovReport(Store& store, std::optional<int64_t> created_by, GovReport r) {
  if (r.status.empty()) r.status = "submitted";
  if (r.ocr_status.empty()) r.ocr_status = "none";
  pg::Row row = store.pool.QueryRow(
      "INSERT INTO gov_reports (reservation_id, title, content, student_name, created_by, status,"
      " ocr_status) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id, status, ocr_status",
      r.reservation_id, r.title, r.content, r.student_name, created_by, r.status, r.ocr_status);
  r.id = row[0].as<int64_t>();
  r.status = row[1].as<std::string>();
  r.ocr_status = row[2].as<std::string>();
  // The insert does not store a scan key, so a key given by the caller must not appear in the
  // result as if it had been.
  r.scan_object_key.clear();
  return r;
}

// The claim selects by ocr_status alone. Queuing a report before its key is stored would hand a
// worker a job without a scan.
void SetGovReportScan(Store& store, int64_t id, const std::string& key) {
  if (store.pool.Exec("UPDATE gov_reports SET scan_object_key = $2, ocr_status = 'queued',"
                      " updated_at = now() WHERE id = $1",
                      id, key) == 0) {
    throw NotFound();
  }
}

// The row count is ignored, so deleting an id that does not exist is not an error.
void DeleteGovReport(Store& store, int64_t id) {
  store.pool.Exec("DELETE FROM gov_reports WHERE id = $1", id);
}

// Going back to 'draft' is what lets FinishGovReportOCR fill in the content again and
// ConfirmGovReport accept the report afterwards, even if it was already graded.
void RequeueGovReportOCR(Store& store, int64_t id) {
  if (store.pool.Exec("UPDATE gov_reports SET ocr_status = 'queued', ocr_error = '',"
                      " ocr_text = '', content = '', status = 'draft', updated_at = now()"
                      " WHERE id = $1 AND scan_object_key <> ''",
                      id) == 0) {
    throw NotFound();
  }
}

// The status condition also stops a repeated confirmation: the first call makes the report
// submitted, so a second one matches no row and cannot overwrite the content.
void ConfirmGovReport(Store& store, int64_t id, const std::string& content) {
  if (store.pool.Exec("UPDATE gov_reports SET content = $2, status = 'submitted',"
                      " confirmed_at = now(), ocr_error = '', updated_at = now()"
                      " WHERE id = $1 AND status = 'draft'",
                      id, content) == 0) {
    throw NotFound();
  }
}

// Accepts a report only after confirmation and only once, since grading moves it out of
// 'submitted'.
void GradeGovReport(Store& store, int64_t id, int64_t score, const std::string& comment,
                    std::optional<int64_t> graded_by) {
  if (store.pool.Exec("UPDATE gov_reports SET status = 'graded', score = $2, comment = $3,"
                      " graded_by = $4, updated_at = now() WHERE id = $1 AND status = 'submitted'",
                      id, score, comment, graded_by) == 0) {
    throw NotFound();
  }
}

// The inner select locks the rows it picks and skips those already locked, so workers running side
// by side get different reports without waiting. Setting updated_at marks the start of the claim,
// which RequeueStaleGovReportOCR measures from. An empty queue gives an empty vector.
std::vector<GovReport> ClaimGovReportOCRJobs(Store& store, int limit) {
  pg::Result r = store.pool.Query(
      "UPDATE gov_reports g SET ocr_status = 'processing', updated_at = now()"
      " FROM (SELECT id FROM gov_reports WHERE ocr_status = 'queued' ORDER BY id LIMIT $1"
      " FOR UPDATE SKIP LOCKED) due WHERE g.id = due.id RETURNING " +
          ReportColumns("g."),
      limit <= 0 ? 2 : limit);
  std::vector<GovReport> out;
  out.reserve(r.size());
  for (const pg::Row& row : r) out.push_back(ReportFromRow(row));
  // The order in the subquery decides which rows are claimed, but RETURNING promises no order, so
  // the result is sorted here.
  std::sort(out.begin(), out.end(),
            [](const GovReport& a, const GovReport& b) { return a.id < b.id; });
  return out;
}

// Both CASE expressions read the status from before the update, so content and status are decided
// by the same old value. A draft takes the text as its content; a submitted report only gets
// ocr_text. The 'processing' condition turns away a result for a report that has gone back to the
// queue and not been claimed again.
void FinishGovReportOCR(Store& store, int64_t report_id, const std::string& text) {
  const uint64_t n = store.pool.Exec(
      "UPDATE gov_reports SET ocr_status = 'done', ocr_text = $2, ocr_error = '',"
      " content = CASE WHEN status IN ('submitted', 'graded') THEN content ELSE $2 END,"
      " status = CASE WHEN status IN ('submitted', 'graded') THEN status ELSE 'draft' END,"
      " updated_at = now() WHERE id = $1 AND ocr_status = 'processing'",
      report_id, text);
  if (n == 0) throw NotFound();
}

// Matches by id alone and ignores the row count, so failing a report that has been deleted passes
// silently. Any content and text already stored stay in place.
void MarkGovReportOCRFailed(Store& store, int64_t report_id, const std::string& reason) {
  store.pool.Exec(
      "UPDATE gov_reports SET ocr_status = 'failed', ocr_error = $2, updated_at = now()"
      " WHERE id = $1",
      report_id, reason);
}

// With a budget of 600 seconds, a report last updated 601 seconds ago is queued again and one
// updated 599 seconds ago is left. The budget must exceed the longest real transcription, or a
// report still being worked on would be claimed a second time.
int RequeueStaleGovReportOCR(Store& store, std::chrono::seconds budget) {
  return static_cast<int>(store.pool.Exec(
      "UPDATE gov_reports SET ocr_status = 'queued', updated_at = now()"
      " WHERE ocr_status = 'processing' AND updated_at < now() - make_interval(secs => $1)",
      static_cast<int64_t>(budget.count())));
}

}  // namespace orvella::repository
