// The figures of an analytics report from its answer sheets and what its build read for them:
// no store, no clock, so the builder runs it on the blocking pool and tests run it on sheets of
// their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/examresults/analytics_answers.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_stats.h"
#include "internal/services/exams/analytics/report.h"

namespace orvella::examanalytics {

// A paper as the build read it, with its measured difficulty per card question ID (read only for
// the papers of the counted sheets).
struct TallyPaper {
  repository::QuestionBank bank;
  std::map<std::string, repository::QuestionDifficultyStat> difficulty;
};

// Everything besides the sheets: the papers that could be read (a paper missing here leaves its
// sheets unmarked) and the tag links of the counted sheets' papers.
struct TallyInputs {
  std::map<int64_t, TallyPaper> papers;
  repository::QuestionTagsByBank tags;
};

// Fills the home-school breakdown over every sheet, then the report's figures over the sheets of
// the home school `home_school` (already trimmed; blank keeps every sheet): examined and absent
// counts, scores, papers, questions (narrowed to `tag_ids` when given), weak questions, tags and
// scoring points. Each sheet is read and marked once: against the items delivered to its seat
// when they were stored, else its paper's items; the home-school figures always mark against the
// paper's own items.
void Tally(Report& r, const std::vector<repository::ExamAnalyticsAnswer>& answers,
           const std::string& home_school, const std::vector<int64_t>& tag_ids,
           const TallyInputs& in);

}  // namespace orvella::examanalytics
