// Lab reports (gov_reports): the staff's typed reports and scans, their confirmation and grading,
// and the transcription queue: scans waiting in "queued" are claimed into "processing", then
// finished ("done", the text stored) or failed with a reason. A scan becomes claimable only with
// its key.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct GovReport {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::optional<int64_t> reservation_id;
  std::string title;
  std::string content;
  std::string student_name;
  std::string status;
  std::optional<int64_t> score;
  std::string comment;
  std::string scan_object_key;  // in the bucket "uploads"; "" when the report has no scan
  std::string ocr_status;
  std::string ocr_text;
  std::string ocr_error;
  std::optional<TimePoint> confirmed_at;
};

// Claims up to `limit` (2 when not above 0) "queued" reports, lowest ID first, skipping rows
// another claim holds, and sets them "processing" in the same statement.
std::vector<GovReport> ClaimGovReportOCRJobs(Store& store, int limit);

// Every report, newest id first.
std::vector<GovReport> ListGovReports(Store& store);
// One report; NotFound when there is none.
GovReport GetGovReport(Store& store, int64_t id);
// Inserts reservation_id, title, content, student_name, created_by, status ("submitted" when
// empty) and ocr_status ("none" when empty); scan keys are stored by SetGovReportScan. Answers
// the report with its stored id, status and ocr status.
GovReport CreateGovReport(Store& store, std::optional<int64_t> created_by, GovReport r);
// Stores the scan's key and queues the report for transcription in one statement. Throws
// NotFound when the report is gone.
void SetGovReportScan(Store& store, int64_t id, const std::string& key);
// Removes a draft whose scan could not be stored.
void DeleteGovReport(Store& store, int64_t id);
// A report with a scan is queued again as a draft with content, text and error emptied; score
// and comment stay. NotFound when no report with a scan has the id.
void RequeueGovReportOCR(Store& store, int64_t id);
// A draft becomes "submitted" with the content and the confirmation time, its error emptied.
// NotFound when the report is not a draft.
void ConfirmGovReport(Store& store, int64_t id, const std::string& content);
// A submitted report becomes "graded". NotFound when it is not submitted.
void GradeGovReport(Store& store, int64_t id, int64_t score, const std::string& comment,
                    std::optional<int64_t> graded_by);

// A "processing" report becomes "done" with the text as ocr_text, no error; a draft also takes
// the text as its content. A report confirmed or graded meanwhile keeps its content and status.
// Throws NotFound when no such report changed.
void FinishGovReportOCR(Store& store, int64_t report_id, const std::string& text);

// The report becomes "failed" with the reason. One statement.
void MarkGovReportOCRFailed(Store& store, int64_t report_id, const std::string& reason);

// Reports "processing" since before now - `budget` (their transcription was lost) are "queued"
// again. Returns how many.
int RequeueStaleGovReportOCR(Store& store, std::chrono::seconds budget);

}  // namespace orvella::repository
