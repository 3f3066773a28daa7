// A student's wrong-question book: the exam questions the student answered wrongly, and whether
// the student has marked each as mastered. The rows the recording of submitted sheets writes,
// the student's reads and the mastered flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

struct WrongQuestion {
  int64_t id = 0;
  int64_t student_identity_id = 0;
  std::string subject;
  std::optional<int64_t> question_bank_id;
  std::string question_bank_name;  // empty when the paper is gone
  int64_t item_id = 0;
  std::string question_id;
  std::string question_type;
  std::string title;
  std::optional<std::string> user_answer_json;  // raw JSON text
  std::optional<std::string> standard_answer_json;
  std::optional<int64_t> last_session_id;
  std::optional<int64_t> last_exam_task_id;
  std::string last_exam_task_name;  // empty when the task is gone
  int64_t wrong_count = 0;
  std::chrono::system_clock::time_point first_wrong_at;
  std::chrono::system_clock::time_point last_wrong_at;
  std::optional<std::chrono::system_clock::time_point> mastered_at;  // nothing while not mastered
};

// One wrong question of a recorded sheet.
struct WrongQuestionInput {
  int64_t student_identity_id = 0;
  std::string subject;
  std::optional<int64_t> question_bank_id;
  int64_t item_id = 0;
  std::string question_id;
  std::string question_type;
  std::string title;
  std::string user_answer_json;  // JSON text; "" is stored as {}
  std::string standard_answer_json;
  int64_t last_session_id = 0;
  std::optional<int64_t> last_exam_task_id;
};

// Inside the caller's transaction, in order: an input without an identity above 0 or without a
// question ID is skipped; a new question starts at wrong_count 1; a known one (identity, paper,
// item, question) takes the new subject, type, title, answers and session (the exam task only
// when one is given), counts one more, moves last_wrong_at and is no longer mastered.
void UpsertStudentWrongQuestions(pg::Tx& tx, const std::vector<WrongQuestionInput>& inputs);

// A terminal reads its seat student's book while it takes part in an exam session; that
// session's answer key must not reach it. `running_exam_session` (0 for none) withholds the
// questions recorded from that session, those of a paper it uses (its own paper, the papers of
// its sheets, and every paper of its exam task: the task's, its listed papers, its candidates'
// drawn papers and its seat plans' papers) and those delivered to one of its seats (the
// questions of a pool-random paper included).

// The student's questions, newest wrong answer first (then ID descending); only those of
// `subject` when it is not empty, only unmastered ones unless `include_mastered`; none withheld.
// An identity not above 0 gives an empty list.
std::vector<WrongQuestion> ListStudentWrongQuestions(Store& store, int64_t student_identity_id,
                                                     const std::string& subject,
                                                     bool include_mastered,
                                                     int64_t running_exam_session = 0);
// The distinct non-empty subjects of all the student's questions not withheld, mastered ones
// included, ascending.
std::vector<std::string> ListStudentWrongQuestionSubjects(Store& store, int64_t student_identity_id,
                                                          int64_t running_exam_session = 0);
// One question of the student's own book; NotFound otherwise, and for a withheld one.
WrongQuestion GetStudentWrongQuestion(Store& store, int64_t student_identity_id, int64_t id,
                                      int64_t running_exam_session = 0);

// The question asked for is withheld (see above); nothing was changed.
class WrongQuestionWithheld : public Refusal {
 public:
  WrongQuestionWithheld() : Refusal(kForbidden, "wrong question withheld") {}
};
// Marks (mastered time now) or unmarks the student's own question and reads it back; a question
// of another student stays unchanged and gives NotFound, a withheld one WrongQuestionWithheld.
WrongQuestion SetStudentWrongQuestionMastered(Store& store, int64_t student_identity_id, int64_t id,
                                              bool mastered, int64_t running_exam_session = 0);

// A card question of a paper or pool item body.
struct CardQuestion {
  std::string title;  // empty when the question has no text title
  std::string type;   // empty when the question has no text type
  std::string json;   // the question object as JSON text (segments, options, ...)
};

// The card question of an item body that a wrong question refers to: a paper item (item ID
// above 0, restricted to the paper when one is given) or a question-pool item (negative item
// ID), matched by question ID, or the body's only card question. Nothing when there is no such
// item or question; a pool item that does not exist gives NotFound.
std::optional<CardQuestion> LookupCardQuestion(Store& store,
                                               std::optional<int64_t> question_bank_id,
                                               int64_t item_id, const std::string& question_id);

}  // namespace orvella::repository
