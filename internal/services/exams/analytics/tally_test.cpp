// The report's figures over generated tasks: papers of every question kind, sheets answered in
// every stored shape (envelopes, bare objects, numbers, lists, objects, escapes, repeated keys,
// unreadable text), items delivered to some seats (shuffled, extended, changed, unreadable), home
// schools, scores, tags and measured difficulty. Each report must be byte for byte the one pinned
// in tally_expected_test.h, written by the marking that read every sheet through the general JSON
// library; ORVELLA_PRINT_TALLY=1 prints the reports in that file's form.
#include "internal/services/exams/analytics/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "internal/services/exams/analytics/generated_task_test.h"
#include "internal/services/exams/analytics/tally_expected_test.h"
#include "platform/web/json_writer.h"

namespace orvella::examanalytics {
namespace {

using namespace testgen;

struct TallyRun {
  const char* name;
  uint64_t seed;
  int sheets;
  std::string home_school;
  std::vector<int64_t> tag_ids;
};

TEST(AnalyticsTally, GeneratedTasksAsPinned) {
  const std::vector<TallyRun> runs = {
      {"all sheets", 1, 120, "", {}},
      {"another task", 2, 90, "", {}},
      {"one home school", 1, 120, "一中", {}},
      {"no sheet of the home school", 2, 90, "十中", {}},
      {"tag filter", 3, 100, "", {2}},
      {"unknown tag", 3, 100, "", {42}},
      {"home school and tags", 4, 80, "二中", {1, 3}},
      {"few sheets", 5, 6, "", {}},
  };
  const bool print = std::getenv("ORVELLA_PRINT_TALLY") != nullptr;
  if (!print) {
    ASSERT_EQ(kTallyExpected.size(), runs.size());
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const TallyRun& run = runs[i];
    SCOPED_TRACE(run.name);
    GenTask t = Generate(run.seed, run.sheets);
    Report r;
    Tally(r, t.sheets, run.home_school, run.tag_ids, t.in);
    const std::string got = ReportJSON(r);
    if (print) {
      std::cout << "    R\"json(" << got << ")json\",\n";
      continue;
    }
    EXPECT_EQ(got, kTallyExpected[i]);
    EXPECT_EQ(web::DumpJSON(ToJSON(r)), got);  // the report's tree, for the upper node's replies
  }
}

}  // namespace
}  // namespace orvella::examanalytics
