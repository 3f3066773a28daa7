// The transcription of scanned lab reports: one queued report a tick is claimed, its scan read
// from the bucket "uploads" and sent to the vision model, and the text stored on the report (or
// the reason why there is none). Started by the composition root when report_ocr is enabled.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/repository/govreports/gov_report.h"
#include "internal/runtime/config/config.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/jobticker/ticker.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::reportocrworker {

inline constexpr char kScanBucket[] = "uploads";
// The largest scan sent to the model.
inline constexpr int64_t kMaxScanBytes = 12 << 20;

struct Worker {
  repository::Store& store;
  const s3::Client& minio;
  config::ReportOCRConfig cfg;
  // The largest scan read and sent.
  int64_t max_scan_bytes = kMaxScanBytes;

  // One run: scans whose transcription was lost (processing for longer than StaleAfter) are
  // queued again; then one queued report is claimed and processed. Returns how many were claimed.
  // Never throws.
  int Tick() const;
  // One claimed report: transcribed and finished, or failed with its reason.
  void Process(const repository::GovReport& report) const;
  // How long a claimed scan may stay "processing": the model's time-out and a minute more.
  std::chrono::seconds StaleAfter() const;
};

// Starts the worker on the clock (an interval of 0 or less is 8 s); null without starting anything
// when report_ocr is off.
std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::seconds interval);

}  // namespace orvella::reportocrworker
