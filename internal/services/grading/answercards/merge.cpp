/*
 * Gives the recogniser the letters it may find on a card and folds what it found back into a
 * seat's sheet. Both directions use the same "item:question" key, which is how a recognised answer
 * meets its stored entry. Nothing is kept between calls.
 */
#include "internal/services/grading/answercards/merge.h"

#include "pkg/examanswer/examanswer.h"
#include "pkg/questionbankmedia/body.h"

namespace orvella::omranswer {

nlohmann::json BuildOptionMap(const std::vector<repository::QuestionBankItem>& items) {
  nlohmann::json out = nlohmann::json::object();
  for (const repository::QuestionBankItem& item : items) {
    const questionbankmedia::Body body = questionbankmedia::ParseBody(item.body_json);
    for (const questionbankmedia::CardQuestion& q : body.card_questions) {
      if (q.options.empty()) continue;
      nlohmann::json letters = nlohmann::json::object();
      for (std::size_t k = 0; k < q.options.size(); ++k) {
        const std::string& id = q.options[k].id;
        // Index 25 gives "Z"; from 26 on, adding to 'A' would leave the alphabet.
        const std::string letter = k < 26 ? std::string(1, static_cast<char>('A' + k)) : id;
        letters[letter] = id.empty() ? letter : id;
      }
      out[std::to_string(item.id) + ":" + q.id] = std::move(letters);
    }
  }
  return out;
}

namespace {

// An entry the candidate left open.
bool Open(const examanswer::Answers& answers, const std::string& key) {
  auto it = answers.find(key);
  if (it == answers.end() || it->second.is_null()) return true;
  // Only the empty text counts as open here: 0, [] and {} are answers and stay under fill_only.
  return it->second.is_string() && it->second.get_ref<const std::string&>().empty();
}

}  // namespace

std::string MergeAnswers(std::string_view stored,
                         const std::map<std::string, std::optional<nlohmann::json>>& recognised,
                         bool fill_only) {
  examanswer::Answers answers = examanswer::ParseAnswers(stored);
  for (const auto& [key, answer] : recognised) {
    // An unset optional means nothing was recognised, so the stored entry stays even without
    // fill_only.
    if (!answer) continue;
    if (fill_only && !Open(answers, key)) continue;
    answers[key] = *answer;
  }
  return examanswer::WrapAnswers(answers);
}

}  // namespace orvella::omranswer
