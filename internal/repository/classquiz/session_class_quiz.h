// Class quizzes of a lesson session (session_class_quizzes), their questions
// (session_class_quiz_questions) and the seats' responses (session_class_quiz_responses), and the
// moves of a quiz from draft to active to closed. The records are those of pkg/classquiz.
//
// Nothing here looks at the session's state: the handlers check it. A quiz is never deleted or
// moved back; only a draft is edited, and an edit replaces all of its questions. A seat's response
// is saved as a draft any number of times and submitted once; a submitted response never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "pkg/classquiz/classquiz.h"

namespace orvella::repository {

// "class quiz not found": no quiz of that ID in the session, or a publish found it no longer a
// draft. A NotFound, so an unhandled one answers 404 "not found".
class ClassQuizNotFound : public NotFound {
 public:
  ClassQuizNotFound() : NotFound("class quiz not found") {}
};

// "class quiz not editable": an edit of a quiz that is not a draft.
class ClassQuizNotEditable : public Refusal {
 public:
  ClassQuizNotEditable() : Refusal(kConflict, "class quiz not editable") {}
};

// "response already submitted": the seat's response can no longer change.
class ClassQuizResponseSubmitted : public Refusal {
 public:
  ClassQuizResponseSubmitted() : Refusal(kConflict, "response already submitted") {}
};

// A refused change whose text is the reply: "title required", "quiz is not draft", "quiz has no
// questions", "quiz is not active".
class ClassQuizRefused : public Refusal {
 public:
  explicit ClassQuizRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

// A question before it is stored.
struct ClassQuizQuestionDraft {
  std::string question_type;
  std::string title;
  std::vector<classquiz::Option> options;
  std::optional<std::string> standard_answer;  // raw JSON; none for NULL
  bool required = false;
  int sort_order = 0;  // 0: the draft's position, counted from 0
};

struct NewClassQuiz {
  int64_t session_id = 0;
  std::string title;
  std::string mode;  // "" is stored as "test"
  std::optional<int64_t> teaching_group_id;
  // Stored as given; none is stored as the JSON null (read back as an empty list).
  std::optional<std::vector<std::string>> target_seat_nos;
  bool anonymous = false;
  std::optional<int64_t> created_by;
  std::vector<ClassQuizQuestionDraft> questions;
};

struct ClassQuizDraftUpdate {
  int64_t session_id = 0;
  int64_t quiz_id = 0;
  std::string title;  // trimmed; a blank title is accepted
  std::string mode;   // stored as given
  std::optional<std::vector<std::string>> target_seat_nos;
  std::optional<int64_t> teaching_group_id;
  bool anonymous = false;
  std::vector<ClassQuizQuestionDraft> questions;
};

// The session's quizzes, newest first, without questions. One statement.
std::vector<classquiz::Quiz> ListClassQuizzes(Store& store, int64_t session_id);
// The quiz with its questions. Throws ClassQuizNotFound. Two statements.
classquiz::Quiz GetClassQuiz(Store& store, int64_t session_id, int64_t quiz_id);
// The quiz's questions by sort_order, then id.
std::vector<classquiz::Question> ListClassQuizQuestions(Store& store, int64_t quiz_id);

// A new draft with its questions, in one transaction; returns it as read back. The title is
// trimmed; a blank one throws ClassQuizRefused("title required") before anything is written. A
// "true_false" question without options gets the options true/正确 and false/错误.
classquiz::Quiz CreateClassQuiz(Store& store, const NewClassQuiz& in);
// Replaces a draft's settings and all its questions in one transaction that holds the quiz's row,
// so a publish either comes first (the edit then throws ClassQuizNotEditable) or after. Throws
// ClassQuizNotFound, ClassQuizNotEditable. Returns the quiz as read back.
classquiz::Quiz UpdateClassQuizDraft(Store& store, const ClassQuizDraftUpdate& in);
// Draft to active, stamping published_at. Throws ClassQuizNotFound, ClassQuizRefused("quiz is not
// draft"), ClassQuizRefused("quiz has no questions"). The checks and the change hold the quiz's
// row, so a concurrent edit cannot leave an active quiz without questions.
classquiz::Quiz PublishClassQuiz(Store& store, int64_t session_id, int64_t quiz_id);
// Active to closed, stamping closed_at, in one conditional update. Throws
// ClassQuizRefused("quiz is not active") also for a quiz of another session.
classquiz::Quiz CloseClassQuiz(Store& store, int64_t session_id, int64_t quiz_id);

// The active quiz aimed at the seat (newest publication first, unpublished last, then newest ID)
// with its questions; none when no quiz matches.
std::optional<classquiz::Quiz> GetActiveClassQuizForSeat(Store& store, int64_t session_id,
                                                         std::string_view seat_no);

// The seat's response. Throws NotFound.
classquiz::Response GetClassQuizResponse(Store& store, int64_t quiz_id, int64_t seat_id);

struct ClassQuizAnswerWrite {
  int64_t quiz_id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string seat_no;
  std::string device_id;
  std::string answers_json;  // the answers document; "" stores the document with no answers
};
// Saves the seat's draft (creating the row or updating a draft). Throws
// ClassQuizResponseSubmitted once the response is submitted. One statement.
classquiz::Response UpsertClassQuizResponseDraft(Store& store, const ClassQuizAnswerWrite& in);
// Submits the seat's answers; a repeated submit returns the stored submission unchanged. Throws
// ClassQuizResponseSubmitted only when the row could not be written and is not submitted.
classquiz::Response SubmitClassQuizResponse(Store& store, const ClassQuizAnswerWrite& in);
// The quiz's responses by seat number (as text), then id. One statement.
std::vector<classquiz::Response> ListClassQuizResponses(Store& store, int64_t quiz_id);

// The quiz's statistics against its target seats, or, without targets, the trimmed non-blank seat
// numbers of the session's terminals. Throws ClassQuizNotFound. Four statements at most.
classquiz::Stats BuildClassQuizStats(Store& store, int64_t session_id, int64_t quiz_id);

}  // namespace orvella::repository
