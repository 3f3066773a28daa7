// The staff posts of an exam task (exam_group_proctors, exam_group_graders,
// exam_group_draw_staff) and the seats a live grader watches (grading_seat_watch): who may hold a
// post, assigning one by hand or automatically, reading and removing a post, and the lookups of
// exam day (a group's primary proctor, the central draw desk).
//
// Refusals are ExamPlanningRefusal with their texts, the status guard ExamTaskNotEditable, a
// missing task, group or post NotFound, a missing account UserNotFound ("user not found").
// Proctor and draw-staff posts change only while the task is neither "active" nor "finished";
// manual grader posts, their seats and their removal stay open in every status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/identity/users.h"

namespace orvella::repository {

// The name a central-desk post shows in place of a group's.
inline constexpr char kCentralDrawDeskName[] = "总抽签台";
// The name a whole-task grader shows in place of a group's.
inline constexpr char kWholeTaskGraderName[] = "全场";

struct ExamGroupProctor {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;
  std::string group_name;
  int64_t user_id = 0;
  std::string username;
  std::string display_name;
  std::string role;  // "chief" or "proctor"
};

struct ExamGroupGrader {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;  // 0: the whole task
  std::string group_name;     // kWholeTaskGraderName for the whole task
  int64_t user_id = 0;
  std::string username;
  std::string display_name;
  std::string grading_role;           // "grader" (also for a NULL role), "arbitrator" or "chief"
  std::string scope;                  // "task" or "group"
  std::vector<std::string> seat_nos;  // the watched seats of a group's grader, by seat number
};

struct ExamGroupDrawStaff {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;  // 0: the task's central draw desk
  std::string group_name;     // kCentralDrawDeskName for the central desk
  int64_t user_id = 0;
  std::string username;
  std::string display_name;
  std::string scope;  // "task" or "group"
};

// Seat numbers trimmed, empty ones and repeats dropped, in the order of first appearance.
std::vector<std::string> NormalizeSeatNos(const std::vector<std::string>& seats);

// ---- Proctors

// The task's posts whose group and account exist, by the group's sort order, group ID, post ID.
std::vector<ExamGroupProctor> ListExamProctors(Store& store, int64_t exam_task_id);
// Active accounts with the role admin, exam_staff, teacher or proctor, by role, display name,
// user name; only the columns of the eligible lists are filled.
std::vector<User> ListEligibleProctors(Store& store);
// Checks in this order: task (NotFound, guard), group (NotFound, "group does not belong to
// task"), account (UserNotFound, "user cannot be proctor"), role ("" -> "proctor", else exactly
// "proctor" or "chief": "invalid proctor role"); a second post of the user in the group
// "proctor already assigned to group". Returns the post as GetExamProctor reads it.
ExamGroupProctor AssignExamProctor(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                   int64_t user_id, const std::string& role);
ExamGroupProctor GetExamProctor(Store& store, int64_t id);
// NotFound for the post or its task; the guard.
void DeleteExamProctor(Store& store, int64_t id);
// Gives each group without a proctor the eligible account at position k modulo their number
// (k counting the uncovered groups from 0), role "proctor"; returns the posts made. The guard;
// "no eligible proctors"; "all groups already have proctors" when none was made.
int AutoAssignExamProctors(Store& store, int64_t exam_task_id);
// The user of the group's first post, chiefs first, then by post ID; none without a post.
std::optional<int64_t> PrimaryProctorUserID(Store& store, int64_t exam_group_id);

// ---- Graders

// Whole-task graders first, then by the group's sort order and group ID, then post ID; a
// group's graders with their watched seats.
std::vector<ExamGroupGrader> ListExamGraders(Store& store, int64_t exam_task_id);
// Active accounts with the role admin, exam_staff, teacher or grader, ordered as the proctors'.
std::vector<User> ListEligibleGraders(Store& store);
// A group above 0 or the whole task. Checks in this order: role ("" -> "grader", else
// "grader", "arbitrator" or "chief": "invalid grading role"), task (NotFound), account
// (UserNotFound, "user cannot be grader"); with a group: group (NotFound, "group does not belong
// to task"), in live grading a grader needs seats
// ("现场阅卷须由考务指定阅卷座位，不可留给阅卷员自选"), "grader already assigned to group", and the
// normalised seats become the grader's watch list in the same transaction (ignored otherwise);
// without one: live grading refuses
// ("现场阅卷必须指定考场分组"), "该用户已是本场全场阅卷员". No status guard.
ExamGroupGrader AssignExamGrader(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                 int64_t user_id, const std::string& grading_role,
                                 const std::vector<std::string>& seat_nos);
ExamGroupGrader GetExamGrader(Store& store, int64_t id);
// Replaces a live grader's seats: NotFound; "全场阅卷员无需分配座位"; "仅现场阅卷需要分配座位";
// "仲裁员/主审无需分配座位"; "请至少指定一个阅卷座位" when no seat is left after normalising.
ExamGroupGrader UpdateExamGraderSeats(Store& store, int64_t id,
                                      const std::vector<std::string>& seat_nos);
// In one transaction: the user's pending grading work in the task is released, a group
// grader's watched seats are emptied, the post is deleted. NotFound; no status guard.
void DeleteExamGrader(Store& store, int64_t id);
// Makes every eligible account without a whole-task post a whole-task grader; returns the
// posts made. The guard; "no eligible graders"; live grading refuses
// ("现场阅卷请按考场手动指定阅卷员，不支持自动分配"); "全场阅卷员已分配完毕" when none was made.
int AutoAssignExamGraders(Store& store, int64_t exam_task_id);

// The seats the user watches in the task's group, by seat number.
std::vector<std::string> ListGradingSeatWatch(Store& store, int64_t exam_task_id,
                                              int64_t exam_group_id, int64_t user_id);
// Replaces those seats in one transaction with the distinct non-empty trimmed seat numbers;
// returns them as stored, by seat number.
std::vector<std::string> ReplaceGradingSeatWatch(Store& store, int64_t exam_task_id,
                                                 int64_t exam_group_id, int64_t user_id,
                                                 const std::vector<std::string>& seat_nos);

// ---- Draw staff

// Central-desk posts first, then by the group's sort order and group ID, then post ID.
std::vector<ExamGroupDrawStaff> ListExamDrawStaff(Store& store, int64_t exam_task_id);
// Active accounts with the role admin, exam_staff or draw_staff, ordered as the proctors'.
std::vector<User> ListEligibleDrawStaff(Store& store);
// A group above 0 or the central desk. Checks in this order: task (NotFound, guard), account
// (UserNotFound, "user cannot be draw staff"); the central desk only in the admission modes
// "onsite_central" and "continuous" ("仅总抽签室/连续开放模式可指定任务级抽签员"), once per user
// ("该用户已是本场总抽签员"); a group: NotFound, "group does not belong to task", "draw staff
// already assigned to group".
ExamGroupDrawStaff AssignExamDrawStaff(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                       int64_t user_id);
ExamGroupDrawStaff GetExamDrawStaff(Store& store, int64_t id);
// NotFound for the post or its task; the guard.
void DeleteExamDrawStaff(Store& store, int64_t id);
// The guard; "no eligible draw staff". In "onsite_central" and "continuous": "已有总抽签员" when
// the central desk is held, else the first eligible account takes it (1). Otherwise as for
// proctors over the groups without draw staff; "all groups already have draw staff".
int AutoAssignExamDrawStaff(Store& store, int64_t exam_task_id);
// Whether the user holds the task's central draw desk.
bool UserHasTaskDrawAccess(Store& store, int64_t exam_task_id, int64_t user_id);

// Whether the user holds any post of the task: a proctor, grader or draw-staff post, or a post
// dispatched to them at the schedule's confirmation. One statement.
bool UserHoldsExamTaskPost(Store& store, int64_t exam_task_id, int64_t user_id);

// A user's draw posts of a task: the central desk (a post without a room group) and the groups.
struct ExamDrawPosts {
  bool task_level = false;
  std::vector<int64_t> group_ids;
  bool Covers(int64_t group_id) const;
};

// One statement; the groups ascending.
ExamDrawPosts GetExamDrawPosts(Store& store, int64_t task_id, int64_t user_id);

}  // namespace orvella::repository
