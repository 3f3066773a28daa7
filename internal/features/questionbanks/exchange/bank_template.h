// The import template of question banks: a bank header and groups of plainly written questions
// (title, options or blanks, the answer by index or text), converted into a new bank's items.
// Every group becomes one item and every question one card question of its body, with option,
// blank, question and scoring-point IDs given by position. Pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::features::questionbanks::exchange {

struct TemplateScoring {
  std::string title;
  int64_t max_score = 0;
};

struct TemplateQuestion {
  std::string type;
  std::string title;
  std::vector<std::string> options;
  int64_t answer_index = 0;
  nlohmann::json answer;  // null when absent
  std::vector<std::string> blanks;
  std::optional<TemplateScoring> scoring;
  std::vector<std::string> tags;
  std::optional<double> difficulty_preset;
  std::string difficulty_level;
  std::string hint;
  std::string description;
  std::string explanation;
  std::optional<double> score_weight;
};

struct TemplateItemGroup {
  std::string title;
  std::string question_type;
  std::vector<TemplateQuestion> questions;
};

struct TemplateBankMeta {
  std::string name;
  std::string paper_no;
  std::string subject;
  std::string grade_level;
  std::string summary;
  int64_t record_duration_minutes = 0;
};

struct TemplateBundle {
  int64_t format_version = 0;
  std::string template_type;
  TemplateBankMeta bank;
  std::vector<TemplateItemGroup> items;
};

// One item of the new bank.
struct ConvertedItem {
  std::string question_type;
  std::string title;
  std::string body_json;
  std::string answer_card_type;
  std::string scoring_points;
  int sort_order = 0;
};

struct ConvertedTemplate {
  TemplateBankMeta bank;
  std::vector<ConvertedItem> items;
  // card question ID → its tag names, as given (a later group replaces an earlier one's list)
  std::map<std::string, std::vector<std::string>> tags_by_question;
};

// A template that cannot be converted; what() is the reply's text.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The template read from a JSON document: unknown keys are ignored and keys match in any letter
// case; a value of the wrong type, or text that is not a JSON object, throws
// std::invalid_argument.
TemplateBundle ParseTemplateBundle(std::string_view text);
// The document of a template, keys in the template's order, empty optional keys left out.
nlohmann::ordered_json ToJSON(const TemplateBundle& t);

// The sample to start from: a chemistry paper of six groups, one question each.
TemplateBundle SampleTemplateBundle();

// Throws TemplateError: "unsupported format_version", "bank.name required", or
// "items[G]: questions[Q]: <reason>" (0-based indexes).
ConvertedTemplate ConvertTemplate(const TemplateBundle& t);

}  // namespace orvella::features::questionbanks::exchange
