// The paper items an answer sheet is marked against: the items delivered to its seat, else its
// paper's own items. Shared by every reader that marks a stored sheet.
#pragma once

#include <vector>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/services/exams/paper/marking_plans.h"
#include "pkg/examanswer/examanswer.h"

namespace orvella::examwrongbook {

// None for an absent sheet or one without a paper (ID not above 0). Otherwise the paper is read
// (throws repository::QuestionBankNotFound and the store's errors) and the sheet's delivered
// items are returned when they hold at least one item, else the paper's items in stored order.
std::vector<repository::QuestionBankItem> GradingItemsForExamAnswer(
    repository::Store& store, const repository::SessionExamAnswer* sheet);
// The same rule for a paper already read: the sheet's delivered items when they hold at least
// one item, else the paper's own.
std::vector<repository::QuestionBankItem> GradingItemsFromPaper(
    repository::QuestionBank paper, const repository::SessionExamAnswer& sheet);

// The items in the form the marking reads, in order.
using exampaper::MarkingItems;

// Whether a marked question is a wrong answer of the book and its reports: marked incorrect and
// not of a subjective kind ("essay", "subjective", "drawing", "discourse"), whatever its verdict.
bool CountsAsWrong(const examanswer::GradedQuestion& q);
// The same for a marked question of the given type and verdict.
bool CountsAsWrong(const std::string& type, bool correct);

}  // namespace orvella::examwrongbook
