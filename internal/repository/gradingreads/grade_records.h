// Grade records: the exam submissions with their candidate, paper, scores, AI score and grading
// assignments, across exam tasks or for one, filtered and paged. A submission belongs to the
// exam slot and room group of its session (the session rule, examplanning/exam_session_rule.h)
// and shows the one candidate who sits at its seat there (the seat-candidate rule,
// examplanning/exam_seat_sql.h), so a record never repeats and never shows another slot's
// candidate.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "internal/repository/gradingreads/grading_assignment.h"

namespace orvella::repository {

// The largest page of the grade list.
inline constexpr int kMaxGradePageSize = 100;

struct GradeRecord {
  using TimePoint = std::chrono::system_clock::time_point;
  std::string exam_task_name;
  std::string subject;  // the task's
  // The candidate's fields; "" when no candidate sits at the seat.
  std::string exam_site_name;
  std::string home_school_name;
  std::string grade;
  std::string class_name;
  std::string student_name;
  std::string paper_subject;
  std::string paper_name;  // the name of the candidate's drawn paper
  std::string id_card_no;
  std::string student_no;
  std::string seat_no;  // the submission's
  int slot_no = 0;
  std::optional<int64_t> total_score;  // the final score, else the score
  std::string rubric_scores;           // raw JSON text; "" when none
  std::string reviewer_name;           // display name of the reviewer; "" when none
  std::optional<TimePoint> reviewed_at;
  int64_t submission_id = 0;
  int64_t session_id = 0;
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;
  std::string grading_status;  // "pending" when unset
  std::optional<int64_t> ai_score;
  std::string ai_grading_status;       // "none" when unset
  std::optional<int64_t> score_delta;  // ai_score - total_score when both are set
  std::vector<GradingAssignment> assignment_scores;
};

struct GradeRecordFilter {
  int64_t exam_task_id = 0;  // 0: every task
  std::string subject;       // the task's subject equals
  std::string student_name;  // part of the candidate's name, any letter case
  std::string id_card_no;
  std::string student_no;
  std::string home_school_name;
  // Above 0: only submissions of tasks and room groups where this user holds a grading post.
  int64_t grading_staff_user_id = 0;
};

// The records by slot number, then seat number (text order), then submission ID. Paged when the
// request asks for a page (page or size above 0): a page below 1 is 1, a size below 1 is 20 and
// one above 100 is 100; else every record, reported as page 1 with the number of records (20 when
// none). Three statements: the count and the page sent together, then the page's assignments.
PageOf<GradeRecord> ListGradeRecordsPaged(Store& store, const GradeRecordFilter& filter,
                                          PageReq page);

}  // namespace orvella::repository
