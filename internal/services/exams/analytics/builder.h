// The builder of the exam analytics report of one exam session or one exam task of the school,
// and the home-school grouping of its answer sheets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examresults/analytics_answers.h"
#include "internal/services/exams/analytics/report.h"

namespace orvella::examanalytics {

// The sheets by home-school name (surrounding blanks removed; "未填写" for none), names in byte
// order, each name's sheets in the order of the list (pointers into it).
std::map<std::string, std::vector<const repository::ExamAnalyticsAnswer*>> GroupAnswersByHomeSchool(
    const std::vector<repository::ExamAnalyticsAnswer>& answers);
// The sheets of one home school (named as for grouping), in order; all of them for a blank name.
std::vector<repository::ExamAnalyticsAnswer> FilterAnswersByHomeSchool(
    const std::vector<repository::ExamAnalyticsAnswer>& answers, const std::string& name);

// The two filters of an analytics request: the home school to keep (passed on as given; the
// builder trims it, blank keeps all) and question tag IDs (comma-separated; entries that are not
// numbers above 0 are dropped; none means no tag filter).
struct AnalyticsFilter {
  std::string home_school_name;
  std::vector<int64_t> tag_ids;
};
AnalyticsFilter ParseAnalyticsFilter(std::string_view home_school_name, std::string_view tag_ids);

class Builder {
 public:
  explicit Builder(repository::Store& store) : store_(store) {}

  // The report of scope "session". Throws the session read's errors (repository::NotFound for a
  // missing session) and the sheets read's; every other read is best effort. A home-school name
  // that is not blank keeps that home school's sheets; tag IDs narrow the question lists.
  Report BuildForSession(int64_t session_id, const std::string& home_school_name,
                         const std::vector<int64_t>& tag_ids) const;
  // The report of scope "exam_task" over the sessions of the task's slots, with the same
  // filters. Throws repository::NotFound for a missing task and the reads' errors of the task,
  // its sessions, its sheets and its seat figures.
  Report BuildForExamTask(int64_t exam_task_id, const std::string& home_school_name,
                          const std::vector<int64_t>& tag_ids) const;

 private:
  // The home-school breakdown over every sheet, then the figures over the sheets the
  // home-school filter keeps.
  void Finish(Report& r, const std::vector<repository::ExamAnalyticsAnswer>& answers,
              const std::string& home_school_name, const std::vector<int64_t>& tag_ids) const;

  repository::Store& store_;
};

}  // namespace orvella::examanalytics
