#include "internal/repository/govreports/gov_report.h"

#include <gtest/gtest.h>

#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class GovReportQueue : public testing::StoreSuite {
 protected:
  GovReportQueue() : StoreSuite({"gov_reports"}) {}

  // A scanned draft in the given transcription state (as the scan upload and the queue leave it).
  int64_t Report(const std::string& ocr_status) {
    return pool()
        .QueryRow(
            "INSERT INTO gov_reports (title, status, scan_object_key, ocr_status)"
            " VALUES ('r', 'draft', 'k', $1) RETURNING id",
            ocr_status)[0]
        .as<int64_t>();
  }
};

TEST_F(GovReportQueue, ClaimsQueuedReportsLowestFirst) {
  const int64_t a = Report("queued");
  Report("failed");
  const int64_t b = Report("queued");
  const int64_t c = Report("queued");
  // Not above 0: two at a time.
  std::vector<GovReport> got = ClaimGovReportOCRJobs(store(), 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, a);
  EXPECT_EQ(got[1].id, b);
  EXPECT_EQ(got[0].ocr_status, "processing");
  EXPECT_EQ(got[0].scan_object_key, "k");
  got = ClaimGovReportOCRJobs(store(), 5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, c);
  EXPECT_TRUE(ClaimGovReportOCRJobs(store(), 5).empty());
}

TEST_F(GovReportQueue, FinishTakesOnlyAClaimedReport) {
  const int64_t claimed = Report("processing");
  FinishGovReportOCR(store(), claimed, "正文");
  pg::Row r = pool().QueryRow(
      "SELECT ocr_status, ocr_text, content, status FROM gov_reports WHERE id = $1", claimed);
  EXPECT_EQ(r[0].as<std::string>(), "done");
  EXPECT_EQ(r[1].as<std::string>(), "正文");
  EXPECT_EQ(r[2].as<std::string>(), "正文");
  EXPECT_EQ(r[3].as<std::string>(), "draft");
  for (const char* status : {"queued", "failed", "done"}) {
    EXPECT_THROW(FinishGovReportOCR(store(), Report(status), "x"), NotFound) << status;
  }
  EXPECT_THROW(FinishGovReportOCR(store(), 999999, "x"), NotFound);
}

TEST_F(GovReportQueue, ALateTranscriptionLeavesAConfirmedReportsTextAndStatus) {
  const int64_t id = CreateGovReport(store(), std::nullopt,
                                     {.title = "r", .status = "draft", .ocr_status = "none"})
                         .id;
  EXPECT_EQ(GetGovReport(store(), id).ocr_status, "none");  // not claimable without its key
  EXPECT_TRUE(ClaimGovReportOCRJobs(store(), 5).empty());
  SetGovReportScan(store(), id, "gov-reports/1/a.png");
  ASSERT_EQ(ClaimGovReportOCRJobs(store(), 5).size(), 1u);
  ConfirmGovReport(store(), id, "老师核对的正文");
  FinishGovReportOCR(store(), id, "识别结果");
  GovReport got = GetGovReport(store(), id);
  EXPECT_EQ(got.status, "submitted");
  EXPECT_EQ(got.content, "老师核对的正文");
  EXPECT_EQ(got.ocr_status, "done");
  EXPECT_EQ(got.ocr_text, "识别结果");
  EXPECT_TRUE(got.confirmed_at.has_value());
}

}  // namespace
}  // namespace orvella::repository
