// A wrong question as the student sees it: the book's row with the stem, options, hint and
// explanation of the card question it came from (a paper item or a question-pool item), their
// pictures with download addresses. Shared by the student portal and the lab terminal.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/wrong_questions.h"

namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::examwrongbook {

// What a card question shows: its segment lists and options as stored (each an empty list when
// it has none; text options become {"id": "o<position>", "text"}), every picture with its
// download address when `media` gives one. Never throws for the pictures.
struct CardContent {
  nlohmann::ordered_json explanation_segments;
  nlohmann::ordered_json hint_segments;
  nlohmann::ordered_json stem_segments;
  nlohmann::ordered_json options;
};
CardContent ReadCardContent(const repository::CardQuestion& card,
                            const questionbankmedia::QuestionMedia* media);

// The row's reply form, "mastered", then "explanation_segments", "hint_segments",
// "stem_segments" and "options" of its card question (each left out when empty); the card's
// title and type fill the row's only where those are empty. A card that cannot be found or read
// leaves the row as it is; pictures keep their stored form when `media` is null or gives no
// address. Never throws for the card or its pictures.
nlohmann::ordered_json EnrichWrongQuestion(repository::Store& store,
                                           const repository::WrongQuestion& row,
                                           const questionbankmedia::QuestionMedia* media);
// The same for each row, in order.
nlohmann::ordered_json EnrichWrongQuestions(repository::Store& store,
                                            const std::vector<repository::WrongQuestion>& rows,
                                            const questionbankmedia::QuestionMedia* media);

}  // namespace orvella::examwrongbook
