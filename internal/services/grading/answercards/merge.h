// What the answer-card recognition needs of a paper and a sheet: the option letters of each card
// question, and recognised answers merged into a seat's stored answers without overwriting what
// the candidate answered on the terminal.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/questionbanks/question_bank.h"

namespace orvella::omranswer {

// Answer key ("<item ID>:<question id>") → option letter ("A", "B", …; the option's own ID from
// the 27th option on) → the option's ID (the letter when the option has none). Questions without
// options are left out; a later question with the same key replaces an earlier one.
nlohmann::json BuildOptionMap(const std::vector<repository::QuestionBankItem>& items);

// The stored answers (envelope or bare object; unreadable reads as none) with the recognised
// answers set, in the stored envelope. Keys without an answer are skipped. With `fill_only` an
// answer is set only where the sheet's entry is missing, null or the empty text.
std::string MergeAnswers(std::string_view stored,
                         const std::map<std::string, std::optional<nlohmann::json>>& recognised,
                         bool fill_only);

}  // namespace orvella::omranswer
