// A candidate as the candidate replies and the candidate CSV export show it: the stored columns
// with its group's name, its slot's number, title and start, and its drawn paper's name and
// number.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExamCandidateView {
  std::optional<int64_t> student_identity_id;
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::optional<int64_t> exam_group_id;
  std::string group_name;  // "" without a group
  std::optional<int64_t> exam_slot_id;
  int exam_slot_no = 0;  // 0 without a slot
  std::string exam_slot_title;
  std::optional<std::chrono::system_clock::time_point> slot_scheduled_start_at;
  std::string student_no;
  std::string name;
  std::string grade;
  std::string class_name;
  std::string seat_no;
  int draw_order = 0;
  std::string exam_subject;
  std::optional<int64_t> question_bank_id;
  std::string question_bank_name;  // "" without a drawn paper
  std::string paper_no;
  std::string exam_site_name;
  std::string home_school_name;
  std::string id_card_no;
  std::string registration_no;
  std::string admission_ticket_no;
  std::string student_record_no;
  std::string gender;
  std::string ethnicity;
  std::string remark;
  std::string photo_object_key;
  bool late_added = false;
  std::string late_add_reason;
  std::optional<int64_t> late_added_by;
  bool field_corrected = false;
  std::string last_correct_reason;
  std::optional<int64_t> last_corrected_by;
  std::optional<std::chrono::system_clock::time_point> last_corrected_at;
  std::chrono::system_clock::time_point created_at;
  std::chrono::system_clock::time_point updated_at;
};

// NotFound when there is no such candidate.
ExamCandidateView GetExamCandidateView(Store& store, int64_t exam_candidate_id);

// The candidates of a task (of one group when `group_id` is above 0) in list order: the group's
// sort order (999 without a group), group ID, seat number, student number, ID. NotFound when the
// task does not exist. One round trip.
std::vector<ExamCandidateView> ListExamCandidateViews(Store& store, int64_t exam_task_id,
                                                      int64_t group_id);

}  // namespace orvella::repository
