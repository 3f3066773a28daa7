// Lab reports (gov_reports) as the transcription queue sees them: scans waiting in "queued" are
// claimed into "processing", then finished ("done", the text stored) or failed with a reason.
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

// A "processing" report becomes "done" with the text as ocr_text and content, no error and the
// status "draft". Throws NotFound when no such report changed.
void FinishGovReportOCR(Store& store, int64_t report_id, const std::string& text);

// The report becomes "failed" with the reason. One statement.
void MarkGovReportOCRFailed(Store& store, int64_t report_id, const std::string& reason);

// Reports "processing" since before now - `budget` (their transcription was lost) are "queued"
// again. Returns how many.
int RequeueStaleGovReportOCR(Store& store, std::chrono::seconds budget);

}  // namespace orvella::repository
