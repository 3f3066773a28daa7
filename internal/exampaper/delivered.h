// The paper items delivered to a seat, as stored with its answer sheet.
#pragma once

#include <string_view>
#include <vector>

#include "internal/repository/questionbanks/question_bank.h"

namespace orvella::exampaper {

// The items of the stored delivered-items JSON (a list of item objects with "id", "title",
// "body_json", "scoring_points", ...). Empty text, null and text that does not read as a list of
// items give none.
std::vector<repository::QuestionBankItem> ParseDeliveredItems(std::string_view raw);

}  // namespace orvella::exampaper
