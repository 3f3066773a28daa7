#include "internal/services/exams/analytics/builder.h"

#include <map>
#include <set>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_supervision.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_sessions.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_stats.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/exams/analytics/tally.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/fiber/fiber.h"

namespace orvella::examanalytics {

namespace qbm = questionbankmedia;
using repository::ExamAnalyticsAnswer;

namespace {

std::string Trim(const std::string& s) { return std::string(text::TrimSpace(s)); }

std::string HomeSchoolOf(const ExamAnalyticsAnswer& a) {
  std::string name = Trim(a.home_school_name);
  return name.empty() ? kNoHomeSchool : name;
}

std::vector<int64_t> PaperIDs(const std::vector<ExamAnalyticsAnswer>& answers) {
  std::set<int64_t> ids;
  for (const auto& a : answers) {
    if (a.question_bank_id && *a.question_bank_id > 0) ids.insert(*a.question_bank_id);
  }
  return {ids.begin(), ids.end()};
}

// Everything a build reads besides its sheets, read before any figure is computed, so that the
// computing touches no store: each paper once (one that no longer exists is left out; a failed
// read fails the build, so a report never silently leaves out a paper the store could not read),
// with its difficulty statistics, and the tag links of the papers the figures cover.
TallyInputs ReadInputs(repository::Store& store, const std::vector<ExamAnalyticsAnswer>& all,
                       const std::vector<ExamAnalyticsAnswer>& counted) {
  TallyInputs in;
  for (int64_t id : PaperIDs(all)) {
    try {
      in.papers.emplace(id, TallyPaper{repository::GetQuestionBank(store, id), {}});
    } catch (const repository::NotFound&) {
      // deleted since the sheets were written: its answers are counted without a paper
    }
  }
  const std::vector<int64_t> counted_ids = PaperIDs(counted);
  in.tags = repository::ListQuestionTagsByBanks(store, counted_ids);
  for (int64_t id : counted_ids) {
    if (auto it = in.papers.find(id); it != in.papers.end()) {
      it->second.difficulty = repository::ListDifficultyStatsByBank(store, id);
    }
  }
  return in;
}

}  // namespace

AnalyticsFilter ParseAnalyticsFilter(std::string_view home_school_name, std::string_view tag_ids) {
  return {std::string(home_school_name), qbm::ParseTagIDsQuery(tag_ids)};
}

std::map<std::string, std::vector<const ExamAnalyticsAnswer*>> GroupAnswersByHomeSchool(
    const std::vector<ExamAnalyticsAnswer>& answers) {
  std::map<std::string, std::vector<const ExamAnalyticsAnswer*>> groups;
  for (const auto& a : answers) groups[HomeSchoolOf(a)].push_back(&a);
  return groups;
}

std::vector<ExamAnalyticsAnswer> FilterAnswersByHomeSchool(
    const std::vector<ExamAnalyticsAnswer>& answers, const std::string& name) {
  const std::string want = Trim(name);
  if (want.empty()) return answers;
  std::vector<ExamAnalyticsAnswer> out;
  for (const auto& a : answers) {
    if (HomeSchoolOf(a) == want) out.push_back(a);
  }
  return out;
}

Report Builder::BuildForSession(int64_t session_id, const std::string& home_school_name,
                                const std::vector<int64_t>& tag_ids) const {
  const repository::Session s = repository::GetSession(store_, session_id);
  const std::vector<ExamAnalyticsAnswer> answers =
      repository::ListExamAnalyticsAnswers(store_, {session_id});

  Report r;
  r.scope = kScopeSession;
  r.session_id = session_id;
  r.title = s.title;
  r.total_seats = static_cast<int>(repository::ListSessionDevices(store_, session_id).size());
  if (s.experiment_id) {
    try {
      r.subject = repository::GetExperiment(store_, *s.experiment_id).subject;
    } catch (const repository::NotFound&) {
      // an experiment deleted since: the report has no subject
    }
  }
  Finish(r, answers, home_school_name, tag_ids);
  return r;
}

Report Builder::BuildForExamTask(int64_t exam_task_id, const std::string& home_school_name,
                                 const std::vector<int64_t>& tag_ids) const {
  const repository::ExamTask task = repository::GetExamTask(store_, exam_task_id);
  const std::vector<ExamAnalyticsAnswer> answers = repository::ListExamAnalyticsAnswers(
      store_, repository::ListExamTaskSessionIDs(store_, exam_task_id));

  Report r;
  r.scope = kScopeExamTask;
  r.exam_task_id = exam_task_id;
  r.upper_exam_task_id = task.upper_exam_task_id;
  r.title = task.name;
  r.subject = task.subject;
  r.grade_level = task.grade_level;
  // the terminals taking part over the sessions of the task's slots
  r.total_seats = static_cast<int>(repository::CountExamTaskTerminalRows(store_, exam_task_id));
  Finish(r, answers, home_school_name, tag_ids);
  return r;
}

void Builder::Finish(Report& r, const std::vector<ExamAnalyticsAnswer>& answers,
                     const std::string& home_school_name,
                     const std::vector<int64_t>& tag_ids) const {
  const std::string filter = Trim(home_school_name);
  r.filter_home_school_name = filter;
  const TallyInputs in =
      filter.empty() ? ReadInputs(store_, answers, answers)
                     : ReadInputs(store_, answers, FilterAnswersByHomeSchool(answers, filter));
  // Marking every sheet is work, not waiting: on the blocking pool when called from a request.
  fiber::Offload([&] { Tally(r, answers, filter, tag_ids, in); });
}

}  // namespace orvella::examanalytics
