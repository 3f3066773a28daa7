/*
 * Takes at most one report per tick through scan check, download, transcription and saving. Tick
 * first deals with runs that were lost, then claims a report and hands it to Process, which ends
 * by saving the text or recording a reason.
 */
#include "internal/services/grading/labreportworker/worker.h"

#include "internal/repository/core/skipped_step.h"
#include "internal/services/grading/labreports/client.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"

namespace orvella::reportocrworker {
namespace {

std::chrono::seconds ModelTimeout(const config::ReportOCRConfig& cfg) {
  return cfg.timeout_sec > 0 ? std::chrono::seconds(cfg.timeout_sec) : reportocr::kDefaultTimeout;
}

}  // namespace

// One report is processed per tick, so one model time limit and a minute are enough: 120 + 60 =
// 180 s by default. Claiming more per tick would need a longer time here.
std::chrono::seconds Worker::StaleAfter() const {
  return ModelTimeout(cfg) + std::chrono::seconds(60);
}

int Worker::Tick() const {
  try {
    const int lost = repository::RequeueStaleGovReportOCR(store, StaleAfter());
    if (lost > 0) log::Warn("report ocr timed out", {{"count", lost}});
  } catch (const std::exception& e) {
    // A failed requeue does not stop the tick; new reports are still claimed.
    log::Warn("report ocr requeue failed", {{"error", pg::ErrorMessage(e)}});
  }
  std::vector<repository::GovReport> reports;
  try {
    reports = repository::ClaimGovReportOCRJobs(store, 1);
  } catch (const std::exception& e) {
    repository::SkipStep("claim report ocr jobs", e);
    return 0;
  }
  for (const repository::GovReport& r : reports) Process(r);
  return static_cast<int>(reports.size());
}

void Worker::Process(const repository::GovReport& report) const {
  // Records why the report failed. An error while recording is itself swallowed, so it cannot
  // escape into the tick.
  auto fail = [&](const std::string& reason) {
    try {
      repository::MarkGovReportOCRFailed(store, report.id, reason);
    } catch (const std::exception& e) {
      repository::SkipStep("mark report ocr failed", e, {{"report_id", report.id}});
    }
  };
  if (report.scan_object_key.empty()) return fail("缺少扫描件");
  s3::ObjectInfo info;
  try {
    info = minio.StatObject(kScanBucket, report.scan_object_key);
  } catch (const std::exception& e) {
    log::Warn("report scan not checked",
              {{"report_id", report.id}, {"error", std::string(e.what())}});
    return fail("读取扫描件失败");
  }
  const std::string kTooLarge = "扫描件为空或过大";
  // A scan of exactly max_scan_bytes is still accepted.
  if (info.size <= 0 || info.size > max_scan_bytes) return fail(kTooLarge);
  std::string scan;
  try {
    // Read whole, but never past the limit whatever the store said before.
    minio.GetObjectTo(kScanBucket, report.scan_object_key, [&](std::string_view chunk) {
      // Tested before appending, so the buffer never passes the limit. With a limit of 10 and 8
      // bytes held, a chunk of 2 is taken and one of 3 is refused.
      if (scan.size() + chunk.size() > static_cast<std::size_t>(max_scan_bytes)) return false;
      scan.append(chunk);
      return true;
    });
  } catch (const std::exception& e) {
    log::Warn("report scan not read", {{"report_id", report.id}, {"error", std::string(e.what())}});
    return fail(kTooLarge);
  }
  if (scan.empty()) return fail(kTooLarge);
  std::string text;
  try {
    const reportocr::Client client(cfg.ollama_base_url, cfg.vision_model, ModelTimeout(cfg));
    text = client.Recognize(scan);
  } catch (const reportocr::Error& e) {
    log::Warn("report ocr failed", {{"id", report.id}, {"error", std::string(e.what())}});
    return fail(e.what());
  }
  try {
    repository::FinishGovReportOCR(store, report.id, text);
  } catch (const std::exception& e) {
    // A failed save is only logged; the report is not marked as failed.
    log::Warn("report ocr save failed", {{"id", report.id}, {"error", pg::ErrorMessage(e)}});
  }
}

std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::seconds interval) {
  if (!worker.cfg.enabled) return nullptr;
  if (interval.count() <= 0) interval = std::chrono::seconds(8);
  // The callback holds its own copy of the worker, so the caller's Worker object need not outlive
  // this call.
  return std::make_unique<jobticker::Ticker>(
      "report ocr", clock, jobticker::Schedule{.interval = interval}, [worker] { worker.Tick(); });
}

}  // namespace orvella::reportocrworker
