// The builder of the exam analytics report of one exam session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/examanalytics/report.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examresults/analytics_answers.h"

namespace orvella::examanalytics {

// Sheets by home school (surrounding blanks removed; "未填写" for none); the order of the list
// within each.
std::vector<repository::ExamAnalyticsAnswer> FilterAnswersByHomeSchool(
    const std::vector<repository::ExamAnalyticsAnswer>& answers, const std::string& name);

class Builder {
 public:
  explicit Builder(repository::Store& store) : store_(store) {}

  // The report of scope "session". Throws the session read's errors (repository::NotFound for a
  // missing session) and the sheets read's; every other read is best effort. A home-school name
  // that is not blank keeps that home school's sheets; tag IDs narrow the question lists.
  Report BuildForSession(int64_t session_id, const std::string& home_school_name,
                         const std::vector<int64_t>& tag_ids) const;

 private:
  repository::Store& store_;
};

}  // namespace orvella::examanalytics
