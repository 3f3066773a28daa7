/*
 * Checks the export limit and the two evidence reads against stored rows, with one class and one
 * student set up for each test. Evidence adds rows at chosen times, RecordXAPITaken plays the
 * accepted batches, and the reads must return the rows in the right order with the right
 * statements.
 */
#include "internal/repository/learningxapi/xapi_evidence.h"

#include <gtest/gtest.h>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/org.h"
#include "pkg/text/text.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class XAPIEvidenceRead : public testing::StoreSuite {
 protected:
  XAPIEvidenceRead()
      : StoreSuite({"learning_xapi_statements", "learning_evidence_events", "org_students",
                    "org_classes", "majors", "colleges"}) {}

  // Each row needs the ID of the one before it, from college to major to class to student.
  void SetUp() override {
    StoreSuite::SetUp();
    const auto college = CreateCollege(store(), "c", "", "", 0);
    const auto major = CreateMajor(store(), college.id, "m", "", "", 0);
    klass_ = CreateOrgClass(store(), major.id, "k", "", 2026, "", 0).id;
    student_ = CreateOrgStudent(store(), klass_, "S1", "甲", "", "", "", "").id;
  }

  // Values left out are stored as missing, which lets a test check that the reads return them
  // empty.
  int64_t Evidence(const std::string& occurred, std::optional<std::string> node_type = {},
                   std::optional<int64_t> node_id = {}, std::optional<double> score = {}) {
    return CreateLearningEvidence(store(), {.org_class_id = klass_,
                                            .org_student_id = student_,
                                            .node_type = node_type,
                                            .node_id = node_id,
                                            .evidence_type = "quiz",
                                            .score = score,
                                            .occurred_at = text::ParseRFC3339(occurred)})
        .id;
  }

  int64_t klass_ = 0, student_ = 0;
};

TEST_F(XAPIEvidenceRead, LimitIsOneToAThousandElseTwoHundred) {
  struct Case {
    int in, out;
  };
  // Both ends of the range, the values just outside it, a negative one and one from the middle.
  for (const Case& c :
       {Case{1, 1}, Case{1000, 1000}, Case{0, 200}, Case{-5, 200}, Case{1001, 200}, Case{37, 37}}) {
    EXPECT_EQ(XAPIExportLimit(c.in), c.out) << c.in;
  }
}

TEST_F(XAPIEvidenceRead, NewestFirstThenHighestIDWithTheStudentAndOptionalValues) {
  // a and b share a time and a is written first, so only the ID can put b ahead; c is older than
  // both.
  const int64_t a = Evidence("2026-03-01T08:00:00Z", "section", 4, 75.5);
  const int64_t b = Evidence("2026-03-01T08:00:00Z", "knowledge_point");
  const int64_t c = Evidence("2026-02-01T08:00:00Z");
  const auto rows = ListXAPIEvidenceRows(store(), klass_, std::nullopt, 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, b);  // same time: the higher ID first
  EXPECT_EQ(rows[1].id, a);
  EXPECT_EQ(rows[2].id, c);
  EXPECT_EQ(rows[1].student_name, "甲");
  EXPECT_EQ(rows[1].node_type, "section");
  EXPECT_EQ(rows[1].node_id, 4);
  EXPECT_EQ(rows[1].score, 75.5);
  EXPECT_EQ(rows[0].node_type, "knowledge_point");
  EXPECT_FALSE(rows[0].node_id.has_value());
  EXPECT_FALSE(rows[2].node_type.has_value());
  EXPECT_FALSE(rows[2].score.has_value());
  EXPECT_FALSE(rows[2].textbook_id.has_value());
  EXPECT_TRUE(ListXAPIEvidenceRows(store(), klass_ + 1, std::nullopt, 0).empty());
}

// What each store took, by its endpoint: the statements it holds and those voided since; oldest
// rows first.
TEST_F(XAPIEvidenceRead, PushRowsCarryWhatEachStoreTook) {
  // Written in the opposite order to their times, so sorting by ID would fail the test.
  const int64_t late = Evidence("2026-03-02T08:00:00Z");
  const int64_t early = Evidence("2026-03-01T08:00:00Z");
  RecordXAPITaken(store(), "https://a/x", {{.evidence_id = early, .statement_id = "s1"}});
  // One batch with three cases: s2 replaces s1, s3 is new, and "gone" names an evidence ID above
  // both existing ones, so no row matches and it is passed over.
  RecordXAPITaken(store(), "https://a/x",
                  {{.evidence_id = early, .statement_id = "s2", .voided = {"s1"}},
                   {.evidence_id = late, .statement_id = "s3"},
                   {.evidence_id = late + early + 100, .statement_id = "gone"}});
  // Recording s3 again must change nothing: it is still held once.
  RecordXAPITaken(store(), "https://a/x", {{.evidence_id = late, .statement_id = "s3"}});
  std::vector<XAPIPushRow> rows = ListXAPIPushRows(store(), "https://a/x", klass_, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row.id, early);
  EXPECT_EQ(rows[0].held, std::vector<std::string>{"s2"});
  EXPECT_EQ(rows[0].voided, std::vector<std::string>{"s1"});
  EXPECT_EQ(rows[1].row.id, late);
  EXPECT_EQ(rows[1].held, std::vector<std::string>{"s3"});
  EXPECT_TRUE(rows[1].voided.empty());
  // Another store has taken nothing.
  rows = ListXAPIPushRows(store(), "https://b/x", klass_, std::nullopt);
  // The endpoint limits only the statement lists, not the evidence, so both rows still come back.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].held.empty());
  EXPECT_TRUE(rows[0].voided.empty());
}

}  // namespace
}  // namespace orvella::repository
