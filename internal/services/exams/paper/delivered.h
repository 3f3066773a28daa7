// The paper items delivered to a seat, as stored with its answer sheet.
#pragma once

#include <string_view>
#include <vector>

#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/questionbankmedia/body.h"

namespace orvella::exampaper {

// The items of the stored delivered-items JSON (a list of item objects with "id", "title",
// "body_json", "scoring_points", ...). Empty text, null and text that does not read as a list of
// items give none.
std::vector<repository::QuestionBankItem> ParseDeliveredItems(std::string_view raw);

// The answer key an exam terminal never receives before its review: the card questions' standard
// answers and explanations, and the expected answer of every blank (in the title, stems, options,
// hints and descriptions) are removed from the body.
void HideAnswerKey(questionbankmedia::Body& body);
// The item's scoring points without their "rubric_detail" members; text that is not a list of
// objects comes back unchanged.
std::string HideRubricDetails(const std::string& scoring_points);
// The item as an exam terminal receives it: its body (written anew in the body format) and its
// scoring points without the answer key.
repository::QuestionBankItem WithoutAnswerKey(repository::QuestionBankItem item);
// A stored delivered-items JSON as an exam terminal receives it: each item without its answer
// key; an empty or "null" value comes back unchanged.
std::string DeliveredItemsWithoutAnswerKey(const std::string& raw);

}  // namespace orvella::exampaper
