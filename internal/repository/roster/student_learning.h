// A student's own learning records for the student portal: the experiments assigned to the
// student's classes or done by the student, the student's graded work, one submission in
// full, and the student's report on it.
//
// A student owns a submission when the submission carries the student's identity, or its exam
// candidate is linked to the identity, or, for an exam submission without a candidate, the
// candidate seated at the submission's seat in the submission's own exam slot is (the rule of
// the exam scores). Records are handed over in their reply form; times are RFC 3339 in UTC and
// left out when missing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr const char* kSubmissionNotEditable = "submission is not editable";

// The report of a submission that is neither submitted nor reviewed cannot change.
class SubmissionNotEditable : public std::runtime_error {
 public:
  SubmissionNotEditable() : std::runtime_error(kSubmissionNotEditable) {}
};

// One item per experiment assigned to the student's active classes or with a submission that
// carries the student's identity: "experiment_id", "experiment_name", "subject", "source",
// "status", "lesson_plan_id" (left out when none), "lesson_plan_name", "org_class_name",
// "latest_submission_id", "latest_score" (left out when none), "sort_order". Ordered by sort
// order, then experiment ID.
nlohmann::ordered_json ListStudentLearningExperiments(Store& store, int64_t student_identity_id);

// "experiment_id", "experiment_name", "subject", "summary", "purpose", "principle" and
// "lesson_plan" (left out when none). NotFound when the experiment does not exist or is not
// among the student's experiments.
nlohmann::ordered_json GetStudentLearningExperimentDetail(Store& store,
                                                          int64_t student_identity_id,
                                                          int64_t experiment_id);

// The student's submitted and reviewed lesson and exam submissions, newest activity first.
nlohmann::ordered_json ListStudentGrades(Store& store, int64_t student_identity_id);

bool SubmissionOwnedByStudent(Store& store, int64_t submission_id, int64_t student_identity_id);

// One submission of the student in any status, with its files (each with "bucket" and
// "object_key"), step markers, exam answers, class quiz answers and session events. NotFound
// when the student does not own it.
nlohmann::ordered_json GetStudentSubmissionDetail(Store& store, int64_t student_identity_id,
                                                  int64_t submission_id);

// The class quiz responses given from the submission's seat or terminal in its session.
nlohmann::ordered_json ListClassQuizItemsForSubmission(Store& store, int64_t submission_id);

// The session's lifecycle and class-quiz events and the events whose payload names the
// submission's seat, terminal or ID, in session order.
nlohmann::ordered_json ListSessionEventsForSubmission(Store& store, int64_t submission_id);

// Stores the report text as given. NotFound when the student does not own the submission;
// SubmissionNotEditable unless it is submitted or reviewed.
void UpdateStudentSubmissionReport(Store& store, int64_t student_identity_id,
                                   int64_t submission_id, const std::string& report);

inline constexpr const char* kPendingLearningHint =
    "需补救请到实验室完成布置实验；待做随堂测请在进行中课次的学生终端作答";

// The semester marked current; nothing when none is (or the read fails).
std::optional<int64_t> GetCurrentSemesterID(Store& store);

// The student's state on every node of a textbook, in curriculum order, for the semester (none:
// the rows stored without a semester); a node without a stored row reads "not_started". The
// textbook is tracked at knowledge points when it has an enabled one under an enabled unit, else
// at sections. NotFound when the textbook or the rostered student does not exist.
nlohmann::ordered_json ListStudentLearningStates(Store& store, int64_t org_class_id,
                                                 int64_t org_student_id, int64_t textbook_id,
                                                 std::optional<int64_t> semester_id);

// {"books": one per active enrolment and textbook assigned to its class, "evidence": up to 80
// newest evidence events per enrolment, "semester_id"}; without a semester the current one.
nlohmann::ordered_json ListStudentSelfLearning(Store& store, int64_t student_identity_id,
                                               std::optional<int64_t> semester_id);

// {"remedial_nodes", "pending_quizzes", "hint"} of the student's classes in the current
// semester. Throws "identity required" for an identity not above 0.
nlohmann::ordered_json ListStudentPendingLearning(Store& store, int64_t student_identity_id);

}  // namespace orvella::repository
