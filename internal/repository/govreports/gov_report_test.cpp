#include "internal/repository/govreports/gov_report.h"

#include <gtest/gtest.h>

#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class GovReportQueue : public testing::StoreSuite {
 protected:
  GovReportQueue() : StoreSuite({"gov_reports"}) {}

  // A report in the state the oversight workflow leaves it (its store is not built here).
  int64_t Report(const std::string& ocr_status) {
    return pool()
        .QueryRow(
            "INSERT INTO gov_reports (title, scan_object_key, ocr_status) VALUES ('r', 'k', $1)"
            " RETURNING id",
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

}  // namespace
}  // namespace orvella::repository
