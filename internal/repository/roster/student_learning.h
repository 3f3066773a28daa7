// A student's own learning records for the student portal: the experiments assigned to the
// student's classes or done by the student, the student's graded work, one submission in
// full, and the student's report on it.
//
// A student owns a submission when the submission carries the student's identity, or its exam
// candidate is linked to the identity, or, for an exam submission without a candidate, the
// candidate seated at the submission's seat in the submission's own exam slot is (the rule of
// the exam scores). JSON-valued columns are handed over as their raw text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/submissions/submission.h"  // SubmissionFile
#include "platform/pg/result.h"

namespace orvella::repository {

inline constexpr const char* kSubmissionNotEditable = "submission is not editable";

// The report of a submission that is neither submitted nor reviewed cannot change.
class SubmissionNotEditable : public Refusal {
 public:
  SubmissionNotEditable() : Refusal(kInvalid, kSubmissionNotEditable) {}
};

// One experiment of the student: assigned to one of the student's active classes ("assignment"),
// done by the student ("record"), or both ("both").
struct StudentLearningExperiment {
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  std::string source;  // "assignment", "record" or "both"
  std::string status;  // "assigned", "in_progress" or "completed"
  std::optional<int64_t> lesson_plan_id;
  std::string lesson_plan_name;
  std::string org_class_name;  // the assigning classes' names joined with "、"
  std::optional<int64_t> latest_submission_id;
  std::optional<int64_t> latest_score;
  int64_t sort_order = 0;
};

// The lesson plan of an assigned experiment.
struct LessonPlanBrief {
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string summary;
  std::string status;
  std::optional<bool> is_sample;
  std::optional<std::string> design_type;
  std::optional<int64_t> experiment_id;
  std::string sections_json;  // raw JSON text
  std::optional<int64_t> created_by;
  std::optional<std::chrono::system_clock::time_point> published_at;
  std::chrono::system_clock::time_point created_at;
  std::chrono::system_clock::time_point updated_at;
};

struct StudentLearningExperimentDetail {
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  std::string summary;
  std::string purpose;
  std::string principle;
  // The plan of the first assignment with one; nothing when none or when it cannot be read.
  std::optional<LessonPlanBrief> lesson_plan;
};

// One graded submission of the student.
struct StudentGrade {
  int64_t submission_id = 0;
  int64_t session_id = 0;
  std::string session_type;
  std::optional<int64_t> exam_task_id;
  std::string exam_task_name;
  int64_t experiment_id = 0;  // 0 when the session has none
  std::string experiment_name;
  std::string subject;
  std::optional<int64_t> score;
  std::optional<int64_t> ai_score;
  std::string status;
  std::optional<std::chrono::system_clock::time_point> submitted_at;
  std::optional<std::chrono::system_clock::time_point> reviewed_at;
  std::optional<std::chrono::system_clock::time_point> started_at;
  std::optional<std::chrono::system_clock::time_point> ended_at;
  std::optional<int64_t> duration_seconds;
  bool has_report = false;
  std::string seat_no;
};

struct StepMarker {
  int64_t id = 0;
  int64_t submission_id = 0;
  int64_t step_order = 0;
  std::string step_title;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};

struct ClassQuizQuestion {
  int64_t id = 0;
  int64_t sort_order = 0;
  std::string question_type;
  std::string title;
  std::string options_json;                    // raw JSON text
  std::optional<std::string> standard_answer;  // raw JSON text
  bool required = false;
};

// A class quiz response given from the submission's seat or terminal.
struct ClassQuizItem {
  int64_t quiz_id = 0;
  std::string quiz_title;
  std::string mode;
  std::string status;
  std::optional<std::chrono::system_clock::time_point> submitted_at;
  std::optional<std::string> answers_json;   // raw JSON text
  std::vector<ClassQuizQuestion> questions;  // empty when they cannot be read
};

struct SessionEventRow {
  int64_t id = 0;
  int64_t session_id = 0;
  std::string event_type;
  std::optional<int64_t> actor_user_id;
  std::optional<std::string> payload_json;  // raw JSON text
  std::chrono::system_clock::time_point created_at;
};

struct StudentSubmissionDetail {
  int64_t submission_id = 0;
  int64_t session_id = 0;
  std::string session_type;
  std::string session_title;
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  std::optional<int64_t> exam_task_id;
  std::string exam_task_name;
  std::string seat_no;
  std::string device_id;
  std::string status;
  std::optional<int64_t> score;
  std::optional<int64_t> ai_score;
  std::string review_comment;
  std::optional<std::chrono::system_clock::time_point> submitted_at;
  std::optional<std::chrono::system_clock::time_point> reviewed_at;
  std::optional<std::chrono::system_clock::time_point> started_at;
  std::optional<std::chrono::system_clock::time_point> ended_at;
  std::optional<std::chrono::system_clock::time_point> practice_started_at;
  std::optional<int64_t> duration_seconds;
  std::string student_report;
  std::optional<std::chrono::system_clock::time_point> student_report_at;
  // Usage JSON (raw text) and totals copied from the submission.
  std::optional<std::string> step_hint_usage;
  std::optional<double> step_hint_deduct_total;
  std::optional<std::string> demo_autoplay_usage;
  std::optional<double> demo_autoplay_deduct_total;
  std::optional<std::string> step_flow_quiz_usage;
  std::optional<double> step_flow_quiz_score_total;
  std::vector<SubmissionFile> files;
  std::vector<StepMarker> step_markers;
  // The terminal's submitted exam answers (raw text; empty for a NULL column); nothing for a
  // lesson, or when the terminal submitted none.
  std::optional<std::string> exam_answers;
  std::vector<ClassQuizItem> class_quizzes;
  std::vector<SessionEventRow> session_events;
};

// One item per experiment assigned to the student's active classes or with a submission that
// carries the student's identity. Ordered by sort order, then experiment ID.
std::vector<StudentLearningExperiment> ListStudentLearningExperiments(Store& store,
                                                                      int64_t student_identity_id);

// NotFound when the experiment does not exist or is not among the student's experiments.
StudentLearningExperimentDetail GetStudentLearningExperimentDetail(Store& store,
                                                                   int64_t student_identity_id,
                                                                   int64_t experiment_id);

// The student's submitted and reviewed lesson and exam submissions, newest activity first.
std::vector<StudentGrade> ListStudentGrades(Store& store, int64_t student_identity_id);

bool SubmissionOwnedByStudent(Store& store, int64_t submission_id, int64_t student_identity_id);

// One submission of the student in any status, with its files, step markers, exam answers, class
// quiz answers and session events. NotFound when the student does not own it.
StudentSubmissionDetail GetStudentSubmissionDetail(Store& store, int64_t student_identity_id,
                                                   int64_t submission_id);

// The submission's step markers; an exam submission without any first gets one marker per step
// of the exam's experiment, the exam's length shared out evenly (the session's real length when
// it has one), written once under the submission row's lock.
std::vector<StepMarker> EnsureStepMarkers(Store& store, int64_t submission_id);

// The class quiz responses given from the submission's seat or terminal in its session.
std::vector<ClassQuizItem> ListClassQuizItemsForSubmission(Store& store, int64_t submission_id);

// The session's lifecycle and class-quiz events and the events whose payload names the
// submission's seat, terminal or ID, in session order.
std::vector<SessionEventRow> ListSessionEventsForSubmission(Store& store, int64_t submission_id);

// Stores the report text as given. NotFound when the student does not own the submission;
// SubmissionNotEditable unless it is submitted or reviewed.
void UpdateStudentSubmissionReport(Store& store, int64_t student_identity_id, int64_t submission_id,
                                   const std::string& report);

inline constexpr const char* kPendingLearningHint =
    "需补救请到实验室完成布置实验；待做随堂测请在进行中课次的学生终端作答";

// The semester marked current; nothing when none is (or the read fails).
std::optional<int64_t> GetCurrentSemesterID(Store& store);

// The student's state on one node of a textbook: the stored row, or (ID 0) "not_started".
struct LearningState {
  int64_t id = 0;
  int64_t org_class_id = 0;
  int64_t org_student_id = 0;
  int64_t textbook_id = 0;
  std::optional<int64_t> semester_id;
  std::string node_type;
  int64_t node_id = 0;
  std::string status;
  std::optional<double> score;
  std::string remark;
  std::string source;
  std::optional<std::chrono::system_clock::time_point> last_evidence_at;
  std::chrono::system_clock::time_point created_at;
  std::chrono::system_clock::time_point updated_at;
  std::string node_title;
  std::string unit_title;
  std::string textbook_name;
  std::string student_name;
  std::string student_no;
};

// One curriculum node a textbook's learning is tracked at.
struct LearningNode {
  std::string node_type;  // "section" or "knowledge_point"
  int64_t node_id = 0;
  std::string node_title;
  std::string unit_title;
  int64_t seq = 0;
  int64_t unit_seq = 0;
};

// The level a textbook is tracked at: "knowledge_point" when it has an enabled knowledge point
// under an enabled unit, else "section".
std::string ResolveLearningNodeMode(Store& store, int64_t textbook_id);

// The enabled nodes of that level under the textbook's enabled units, by unit sort order, unit
// sequence, node sort order, node sequence, node ID.
std::vector<LearningNode> ListLearningNodes(Store& store, int64_t textbook_id,
                                            const std::string& node_type);

// "SELECT … FROM student_learning_states": the stored columns ReadLearningState reads (display
// fields empty); callers append WHERE.
std::string LearningStateSelectSQL();
LearningState ReadLearningState(const pg::Row& r);

// The student's state on every node of a textbook, in curriculum order, for the semester (none:
// the rows stored without a semester); a node without a stored row reads "not_started", created
// and updated now. The textbook is tracked at knowledge points when it has an enabled one under
// an enabled unit, else at sections. NotFound when the textbook or the rostered student does not
// exist.
std::vector<LearningState> ListStudentLearningStates(Store& store, int64_t org_class_id,
                                                     int64_t org_student_id, int64_t textbook_id,
                                                     std::optional<int64_t> semester_id);

// One textbook assigned to one of the student's classes, with the student's states on it.
struct LearningBook {
  int64_t org_class_id = 0;
  std::string class_name;
  std::string grade;
  int64_t org_student_id = 0;
  int64_t textbook_id = 0;
  std::string textbook_name;
  std::string subject_code;
  int64_t node_count = 0;
  int64_t mastered = 0;
  double coverage_rate = 0;  // share of nodes not "not_started"
  double mastery_rate = 0;   // share of nodes "mastered"
  std::vector<LearningState> states;
};

struct LearningEvidence {
  int64_t id = 0;
  int64_t org_class_id = 0;
  int64_t org_student_id = 0;
  std::optional<int64_t> textbook_id;
  std::optional<int64_t> semester_id;
  std::optional<std::string> node_type;
  std::optional<int64_t> node_id;
  std::string evidence_type;
  std::string title;
  std::string detail;
  std::optional<double> score;
  std::optional<std::string> payload_json;  // raw JSON text
  std::chrono::system_clock::time_point occurred_at;
  std::optional<int64_t> created_by;
  std::chrono::system_clock::time_point created_at;
  std::string student_name;
  std::string node_title;
};

// "SELECT … FROM learning_evidence_events ev JOIN org_students os …": the columns
// ReadLearningEvidence reads, the student's name and the title of the node the evidence names;
// callers append WHERE.
std::string LearningEvidenceSelectSQL();
LearningEvidence ReadLearningEvidence(const pg::Row& r);

struct StudentSelfLearning {
  std::vector<LearningBook> books;
  std::vector<LearningEvidence> evidence;
  std::optional<int64_t> semester_id;
};

// One book per active enrolment and textbook assigned to its class, up to 80 newest evidence
// events per enrolment, and the semester read; without a semester the current one.
StudentSelfLearning ListStudentSelfLearning(Store& store, int64_t student_identity_id,
                                            std::optional<int64_t> semester_id);

struct RemedialNode {
  int64_t org_class_id = 0;
  std::string class_name;
  std::string grade;
  int64_t textbook_id = 0;
  std::string textbook_name;
  std::string node_type;
  int64_t node_id = 0;
  std::string node_title;
  std::string unit_title;
};

// An open quiz of a running lesson of one of the student's classes.
struct PendingQuiz {
  int64_t quiz_id = 0;
  int64_t session_id = 0;
  std::string title;
  std::string mode;
  std::string session_title;
  std::string grade;
  std::string class_name;
  std::optional<std::chrono::system_clock::time_point> published_at;
  int64_t question_count = 0;
};

struct StudentPendingLearning {
  std::vector<RemedialNode> remedial_nodes;
  std::vector<PendingQuiz> pending_quizzes;
  std::string hint = kPendingLearningHint;
};

// The remedial nodes and pending quizzes of the student's classes in the current semester.
// Throws "identity required" for an identity not above 0.
StudentPendingLearning ListStudentPendingLearning(Store& store, int64_t student_identity_id);

}  // namespace orvella::repository
