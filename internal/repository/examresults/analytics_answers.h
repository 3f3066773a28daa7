// The submitted answer sheets of exam sessions as the exam analytics read them, with the seat's
// submission score and the candidate seated there.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExamAnalyticsAnswer {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string seat_no;  // "" when the seat row is gone
  std::string device_id;
  std::optional<int64_t> question_bank_id;
  std::string answers_json;          // raw JSON
  std::string delivered_items_json;  // raw JSON; "null" when none were stored
  std::optional<int64_t> score;      // the seat's submission score
  std::string submission_status;     // "" without a submission
  std::string home_school_name;      // the candidate's; "" when none matches
  std::string class_name;
  std::string student_name;
  std::string student_no;
  std::optional<TimePoint> submitted_at;
};

// Every "submitted" sheet of the sessions, each once, ordered by session, then seat number; one
// statement (none for an empty list). The sheet's candidate is the one seated at its seat number
// in its session's own slot and room group (as GetExamCandidateBySessionSeat finds it: the
// seated check-in, else the slot's or a slot-less candidate planned there), or none.
// With `answers` false the stored documents are not read: answers_json stays "" and
// delivered_items_json "null" (for reports of the scores alone).
std::vector<ExamAnalyticsAnswer> ListExamAnalyticsAnswers(Store& store,
                                                          const std::vector<int64_t>& session_ids,
                                                          bool answers = true);

}  // namespace orvella::repository
