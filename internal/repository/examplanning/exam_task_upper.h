// The writes of an exam task taken over from the upper node, each inside the caller's
// transaction (the import of node synchronisation holds it): the local task found by the upper
// task's ID and locked, created or brought up to a newer publication, and its groups with their
// draw-desk staff, candidates, seat plans and papers replaced as a whole. A fixed number of
// statements whatever the number of candidates.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_task_paper.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

// The local task of an upper exam task, as its row lock saw it.
struct LockedUpperExamTask {
  int64_t id = 0;
  std::string status;
  int applied_version = 0;  // the publication version it was last built from; 0 for none
};

// Locks the local task of the upper exam task (FOR UPDATE); none when there is none.
std::optional<LockedUpperExamTask> LockExamTaskByUpperID(pg::Tx& tx, int64_t upper_exam_task_id);

// The task's own fields as the import writes them (already normalised).
struct UpperExamTaskFields {
  using TimePoint = std::chrono::system_clock::time_point;
  std::string name;
  std::string subject;
  std::string grade_level;
  int64_t experiment_id = 0;
  std::optional<int64_t> question_bank_id;
  int duration_minutes = 0;
  std::string remark;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  std::string identity_auth_mode;
  std::string organizer;
  std::string exam_type;
  int64_t created_by = 0;  // 0: none
  int64_t upper_exam_task_id = 0;
  int64_t upper_publication_id = 0;
  int upper_publication_version = 0;
  std::string admission_mode;
  std::string schedule_policy_json;  // "{}" when none
};

// Inserts the "draft" task of source "upper" with the admission mode locked; none when another
// import inserted a task of the same upper task first (the caller then locks that one).
std::optional<int64_t> InsertUpperExamTask(pg::Tx& tx, const UpperExamTaskFields& f);
// Overwrites the fields the upper node carries, the publication and its version, of a task
// still "draft" or "grouping"; false when it is in another status.
bool UpdateUpperExamTask(pg::Tx& tx, int64_t task_id, const UpperExamTaskFields& f);

struct UpperExamGroup {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t upper_group_id = 0;
  std::string name;
  std::string grade;
  std::string class_name;
  std::string paper_subject;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  int sort_order = 0;
  std::string remark;
  int student_count = 0;
  int64_t draw_staff_user_id = 0;  // 0: none
};

struct UpperExamCandidate {
  int64_t upper_group_id = 0;
  std::string student_no;
  std::string name;
  std::string grade;
  std::string class_name;
  std::string exam_site_name;
  std::string home_school_name;
  std::string id_card_no;
  std::string registration_no;
  std::string admission_ticket_no;
  std::string student_record_no;
  std::string gender;
  std::string ethnicity;
  std::string exam_subject;
  std::string remark;
};

struct UpperExamSeatPlan {
  int64_t upper_group_id = 0;
  std::string seat_no;
  std::optional<int64_t> question_bank_id;
  std::string remark;
};

struct UpperExamTaskContent {
  std::vector<UpperExamGroup> groups;          // the groups to create, in item order
  std::vector<std::string> item_group_names;   // every group of the item, by upper group ID
  std::vector<int64_t> item_group_ids;         //   (seat plans find their group by its name)
  std::vector<UpperExamCandidate> candidates;  // each of a created group
  std::vector<UpperExamSeatPlan> seat_plans;
  CheckedExamTaskPapers papers;  // empty: the task's papers stay
  bool item_has_rows = false;    // the item carried a group or a candidate
};

// Replaces what the task holds from the upper node: deletes its seat plans, draw staff,
// candidates and groups; inserts the groups, their draw staff, the candidates (each in its
// group, linked to the student identity of its ID-card number as every candidate is), the seat
// plans (a group of the plan's group name, a later group of one name winning; a plan whose group
// was not created or whose seat is blank is left out; one row per group and seat, the last
// winning) and, when given, the papers; sets the status "grouping" when the item carried any
// group or candidate, else "draft".
void ReplaceUpperExamTaskContent(pg::Tx& tx, int64_t task_id, const UpperExamTaskContent& c);

}  // namespace orvella::repository
