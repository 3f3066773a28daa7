// The task report's figures over generated tasks (the analytics tests' tasks: every question kind,
// every stored answer shape, delivered items, a paper that cannot be read). Each report must be
// byte for byte the one pinned in task_tally_expected_test.h, written by the marking that read
// every sheet through the general JSON library; ORVELLA_PRINT_TALLY=1 prints them in that file's
// form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "internal/services/exams/analytics/generated_task_test.h"
#include "internal/services/exams/wrongbook/task_report.h"
#include "internal/services/exams/wrongbook/task_tally_expected_test.h"
#include "platform/web/json_writer.h"

namespace orvella::examwrongbook {
namespace {

TEST(WrongQuestionTally, GeneratedTasksAsPinned) {
  struct Run {
    uint64_t seed;
    int sheets;
  };
  const std::vector<Run> runs = {{1, 120}, {2, 90}, {6, 200}, {5, 6}};
  const bool print = std::getenv("ORVELLA_PRINT_TALLY") != nullptr;
  if (!print) {
    ASSERT_EQ(kTaskTallyExpected.size(), runs.size());
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].seed);
    const examanalytics::testgen::GenTask t =
        examanalytics::testgen::Generate(runs[i].seed, runs[i].sheets);
    std::map<int64_t, ReportPaper> papers;
    int asked = 0;
    const TaskReport r =
        TallyTaskReport(7, "期末考试", t.sheets, [&](int64_t id) -> const ReportPaper& {
          ++asked;
          ReportPaper& p = papers[id];
          if (auto it = t.in.papers.find(id); it != t.in.papers.end()) {
            p.name = it->second.bank.name;
            p.items = it->second.bank.items;
          }
          return p;
        });
    EXPECT_EQ(asked, static_cast<int>(papers.size()));  // each paper once
    const std::string got = TaskReportJSON(r);
    if (print) {
      std::cout << "    R\"json(" << got << ")json\",\n";
      continue;
    }
    EXPECT_EQ(got, kTaskTallyExpected[i]);
    EXPECT_EQ(web::DumpJSON(ToJSON(r)), got);
  }
}

}  // namespace
}  // namespace orvella::examwrongbook
