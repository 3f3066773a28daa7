// Exam planning's tasks and room groups (exam_tasks, exam_task_dispatches, exam_groups): their
// records, reads and writes with the modification guard, and the node's default exam site name.
// Exam planning may read the roster (roster/); the roster never reads exam planning.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"
#include "internal/repository/core/system_config.h"

namespace orvella::repository {

using TimePoint = std::chrono::system_clock::time_point;

// An exam task. A list read fills the list columns and the four counts only; the grading,
// runtime, recording, answer-card, bundle and admission fields and the schedule policy then keep
// their zero values. The display fields are filled by EnrichExamTask / EnrichExamTaskDisplay.
struct ExamTask {
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::optional<int64_t> experiment_id;
  std::string experiment_name;  // "" without an experiment
  int duration_minutes = 0;
  std::string status;  // "draft", "grouping", "scheduled", "active", "finished"
  std::string remark;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  std::string identity_auth_mode;  // as stored
  std::string organizer;
  std::string exam_type;
  std::optional<int64_t> created_by;
  int group_count = 0;
  int slot_count = 0;
  int session_count = 0;  // slots whose session_id is set
  int candidate_count = 0;
  std::string source;  // "local" or "upper"
  std::optional<int64_t> upper_exam_task_id;
  std::optional<int64_t> upper_publication_id;
  std::optional<int64_t> question_bank_id;
  // Computed from the task's status and submissions, never stored.
  std::string display_status;
  std::string grading_status;
  int submission_total = 0;
  int submission_reviewed = 0;
  // NULL columns read as the defaults noted.
  std::string grading_mode;               // "post_exam"
  int grading_score_threshold = 0;        // 5
  int grading_claim_timeout_minutes = 0;  // 30
  std::string grading_review_policy;      // "double"
  bool ai_grading_enabled = false;        // true
  bool omr_enabled = false;               // false
  std::string runtime_mode;               // "experimental"
  bool recording_enabled = false;         // true
  bool require_answer_card_upload = false;
  std::optional<int64_t> bundle_id;
  std::string admission_mode;  // "preplanned"
  bool admission_mode_locked = false;
  std::optional<std::string> schedule_policy_json;  // raw JSON; "{}" when NULL
  TimePoint created_at;
  TimePoint updated_at;
};

// A planning rule refuses the change (a room too small for the group, a group whose slots already
// have sessions, a value outside its set); the text says which. Storage failures are never of this
// type.
class ExamPlanningRefusal : public Refusal {
 public:
  explicit ExamPlanningRefusal(const std::string& text) : Refusal(kInvalid, text) {}

 protected:
  // A planning refusal of another kind than bad input (a seat held, a locked mode).
  ExamPlanningRefusal(Kind kind, const std::string& text) : Refusal(kind, text) {}
};

// The refusal of an exam-planning change in a status that forbids it.
class ExamTaskNotEditable : public Refusal {
 public:
  ExamTaskNotEditable() : Refusal(kConflict, "exam task cannot be modified in current status") {}
};

// Every stored field with the counts. NotFound when missing.
ExamTask GetExamTask(Store& store, int64_t id);
// Every task with every stored field and the counts (as GetExamTask reads one), highest ID
// first; a non-empty status keeps only tasks of exactly that status. No paging.
std::vector<ExamTask> ListExamTasks(Store& store, const std::string& status);

struct ExamTaskCreateInput {
  std::string remark;
  std::string identity_auth_mode;  // "" -> "none"
  std::string organizer;
  std::string exam_type;     // "" -> "experimental"
  std::string runtime_mode;  // "" -> "computer"
  bool recording_enabled = false;
  bool require_answer_card_upload = false;
  std::optional<int64_t> experiment_id;
  // Without one, the experiment's newest bank (whatever its status) when it has any.
  std::optional<int64_t> question_bank_id;
  int duration_minutes = 0;  // 0 or less -> 45
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  std::optional<int64_t> created_by;
};

// Inserts a "draft", "local" task and returns it as GetExamTask reads it.
ExamTask CreateExamTask(Store& store, const std::string& name, const std::string& subject,
                        const std::string& grade_level, const ExamTaskCreateInput& in);

struct ExamTaskUpdateInput {
  std::string grade_level;
  std::string remark;
  std::string identity_auth_mode;  // "" keeps the stored one
  std::string organizer;
  std::string exam_type;     // "" keeps
  std::string runtime_mode;  // "" keeps
  bool require_answer_card_upload = false;
  std::optional<int64_t> experiment_id;     // absent clears
  std::optional<int64_t> question_bank_id;  // absent keeps
  int duration_minutes = 0;                 // below 1 keeps
  std::optional<TimePoint> plan_start_at;   // absent clears
  std::optional<TimePoint> plan_end_at;     // absent clears
};

// NotFound; ExamTaskNotEditable unless the task is "draft" or "grouping". Returns the task as
// read after the write.
ExamTask UpdateExamTask(Store& store, int64_t id, const std::string& name,
                        const std::string& subject, bool recording_enabled,
                        const ExamTaskUpdateInput& in);

// Grading settings, in any status. "" mode -> "post_exam", else "post_exam" or "live" ("invalid
// grading_mode"); "" policy -> "double", else "single" or "double" ("invalid
// grading_review_policy"); threshold below 1 -> 5; time-out below 1 -> 30; absent flags keep the
// stored values. NotFound when no row changes.
ExamTask UpdateExamTaskGradingConfig(Store& store, int64_t id, const std::string& grading_mode,
                                     int score_threshold, int claim_timeout_minutes,
                                     std::optional<bool> ai_grading_enabled,
                                     const std::string& review_policy,
                                     std::optional<bool> omr_enabled);

// Deletes the task row (its groups, slots, candidates and the rest cascade). NotFound;
// ExamTaskNotEditable when the task is "active" or "finished" or any slot has a session.
void DeleteExamTask(Store& store, int64_t id);

// The task named in a free-text question (0 when none): the longest task name contained in the
// lower-cased question, else the longest name that contains or lies inside one of the
// question's name tokens; ties go to the higher ID.
int64_t FindExamTaskIDByQuestionHint(Store& store, const std::string& question);
// The question's pieces between blanks, quotes, colons, question marks and the full-width
// "：？，。", trimmed, kept when at least 8 bytes long.
std::vector<std::string> ExtractExamNameTokens(const std::string& question);

// The node setting "site_name", trimmed; "" when it is missing, blank or cannot be read.
std::string DefaultExamSiteName(Store& store);
// The same read sent now and read later (ReadDefaultExamSiteName: "" on any failure). It shares
// the sync point of the fiber's next statement (SendConfigJoined): for a read sent among other
// reads that do not depend on it.
std::shared_ptr<SentConfig> SendDefaultExamSiteName(Store& store);
std::string ReadDefaultExamSiteName(SentConfig& sent);

// A room group named for a task belongs to another task.
class ExamGroupNotInTask : public Refusal {
 public:
  ExamGroupNotInTask() : Refusal(kInvalid, "group does not belong to task") {}
};

struct ExamGroup {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::string name;
  std::string grade;
  std::string class_name;
  std::optional<int64_t> lab_id;
  std::string lab_name;  // "" without a room
  std::string paper_subject;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
  int student_count = 0;
  int sort_order = 0;
  std::string remark;
  bool has_slot = false;
  int candidate_count = 0;
  TimePoint created_at;
  TimePoint updated_at;
};

// The values a group is created or updated with; an absent room or plan time clears it.
struct ExamGroupInput {
  std::string name;
  std::string grade;
  std::optional<int64_t> lab_id;
  std::string class_name;
  std::string remark;
  std::string paper_subject;
  int student_count = 0;  // negative -> 0
  int sort_order = 0;
  std::optional<TimePoint> plan_start_at;
  std::optional<TimePoint> plan_end_at;
};

// NotFound when missing.
ExamGroup GetExamGroup(Store& store, int64_t id);
// The task's groups by sort_order, then id.
std::vector<ExamGroup> ListExamGroups(Store& store, int64_t exam_task_id);

// NotFound for the task or the room; ExamTaskNotEditable for an "active" or "finished" task;
// "人数不能超过实验室座位数（N）" when the room has seats and fewer than the student count. A
// "draft" task becomes "grouping".
ExamGroup CreateExamGroup(Store& store, int64_t exam_task_id, const ExamGroupInput& in);
// NotFound; the guard on the group's task; "group already has sessions"; the room checks of
// creation. The task's status is not touched.
ExamGroup UpdateExamGroup(Store& store, int64_t id, const ExamGroupInput& in);
// NotFound; the guard; "group has created sessions". Its slots cascade.
void DeleteExamGroup(Store& store, int64_t id);

// The key a group or row is matched by: trimmed grade, "|", trimmed class name.
std::string ExamGroupKey(const std::string& grade, const std::string& class_name);

// For the node's re-initialisation (repository/reinit), run tolerantly in its transaction, in
// its order: tasks and task dispatches let go of the user who dispatched them; every task
// dispatch is deleted.
TolerantStatement DetachExamTaskDispatchers();
TolerantStatement DetachExamTaskDispatchSenders();
TolerantStatement DeleteExamTaskDispatches();

}  // namespace orvella::repository
