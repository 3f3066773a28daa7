// A student's wrong-question book: the exam questions the student answered wrongly, and whether
// the student has marked each as mastered. Rows are written by the exam answer recording; this
// file holds the student's reads and the mastered flag.
//
// Rows are handed over in their reply form: "id", "student_identity_id", "subject",
// "question_bank_id" (left out when absent), "question_bank_name" (left out when empty),
// "item_id", "question_id", "question_type", "title", "user_answer_json",
// "standard_answer_json" (raw JSON), "last_session_id", "last_exam_task_id" (each left out when
// absent), "last_exam_task_name" (left out when empty), "wrong_count", "first_wrong_at",
// "last_wrong_at" and "mastered_at" (RFC 3339; the last left out while not mastered).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The student's questions, newest wrong answer first (then ID descending); only those of
// `subject` when it is not empty, only unmastered ones unless `include_mastered`. An identity not
// above 0 gives an empty list.
nlohmann::ordered_json ListStudentWrongQuestions(Store& store, int64_t student_identity_id,
                                                 const std::string& subject,
                                                 bool include_mastered);
// The distinct non-empty subjects of all the student's questions, mastered ones included,
// ascending.
std::vector<std::string> ListStudentWrongQuestionSubjects(Store& store,
                                                          int64_t student_identity_id);
// One question of the student's own book; NotFound otherwise.
nlohmann::ordered_json GetStudentWrongQuestion(Store& store, int64_t student_identity_id,
                                               int64_t id);
// Marks (mastered time now) or unmarks the student's own question and reads it back; a question
// of another student stays unchanged and gives NotFound.
nlohmann::ordered_json SetStudentWrongQuestionMastered(Store& store, int64_t student_identity_id,
                                                       int64_t id, bool mastered);

// The card question of an item body that a wrong question refers to: a paper item (item ID
// above 0, restricted to the paper when one is given) or a question-pool item (negative item
// ID), matched by question ID, or the body's only card question. Nothing when there is no such
// item or question; a pool item that does not exist gives NotFound.
std::optional<nlohmann::ordered_json> LookupCardQuestion(Store& store,
                                                         std::optional<int64_t> question_bank_id,
                                                         int64_t item_id,
                                                         const std::string& question_id);

}  // namespace orvella::repository
