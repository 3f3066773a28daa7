// The portal's replies: one ToJSON per record, keys in the order the portal writes them. Times
// are RFC 3339 in UTC, whole seconds; optional values are left out when absent unless noted.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "internal/repository/roster/student_identities.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/roster/student_learning_json.h"  // the state and evidence forms
#include "internal/repository/roster/student_scores.h"
#include "internal/repository/roster/wrong_questions.h"

namespace orvella::features::studentportal::pages {

// "photo_object_key" is left out when empty.
nlohmann::ordered_json ToJSON(const repository::StudentIdentity& s);

nlohmann::ordered_json ToJSON(const repository::StudentScoreRow& r);
nlohmann::ordered_json ToJSON(const repository::StudentExperimentScoreRow& r);
nlohmann::ordered_json ToJSON(const repository::StudentExperimentDetail& d);
nlohmann::ordered_json ToJSON(const repository::StudentDashboard& d);

nlohmann::ordered_json ToJSON(const repository::StudentLearningExperiment& e);
// The plan's fields; null when its sections are not readable JSON.
nlohmann::ordered_json ToJSON(const repository::LessonPlanBrief& p);
nlohmann::ordered_json ToJSON(const repository::StudentLearningExperimentDetail& d);
// "exam_task_id", "exam_task_name" and "seat_no" are left out when 0 or empty.
nlohmann::ordered_json ToJSON(const repository::StudentGrade& g);
nlohmann::ordered_json ToJSON(const repository::SubmissionFile& f);
nlohmann::ordered_json ToJSON(const repository::ClassQuizQuestion& q);
// Empty or missing answers read {}; "questions" is left out when there are none.
nlohmann::ordered_json ToJSON(const repository::ClassQuizItem& q);
nlohmann::ordered_json ToJSON(const repository::SessionEventRow& e);
// Usage JSON is left out when empty, totals when 0.
nlohmann::ordered_json ToJSON(const repository::StudentSubmissionDetail& d);

// A learning state and an evidence line: repository::ToJSON (roster/student_learning_json.h).
nlohmann::ordered_json ToJSON(const repository::LearningBook& b);
// "semester_id" is null when there is none.
nlohmann::ordered_json ToJSON(const repository::StudentSelfLearning& s);
nlohmann::ordered_json ToJSON(const repository::RemedialNode& n);
nlohmann::ordered_json ToJSON(const repository::PendingQuiz& q);
nlohmann::ordered_json ToJSON(const repository::StudentPendingLearning& p);

// "question_bank_name" and "last_exam_task_name" are left out when empty, "mastered_at" while
// not mastered; the answers are the stored JSON (null when unreadable).

}  // namespace orvella::features::studentportal::pages
