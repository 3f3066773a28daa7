// The questions of a remediation class quiz about one curriculum node, gathered without a
// teacher: the question pool (by tag names, then by title), then objective items of the question
// banks, then three fixed questions about the node, until the wanted number is reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/classquiz/session_class_quiz.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// What the quiz says about its node. Texts stay empty when their read fails.
struct RemediationNodeMeta {
  std::string title;
  std::string unit_title;
  std::string subject_code;  // the textbook's
  int64_t textbook_id = 0;
};

// The node's titles and the textbook's subject code: a "section" node reads the section and its
// unit, any other type the knowledge point and its unit. Never throws.
RemediationNodeMeta ResolveRemediationNodeMeta(Store& store, int64_t textbook_id,
                                               std::string_view node_type, int64_t node_id);

// The search words of a node: the match tokens of "unit title node title" (the trimmed text
// itself when it has none), each kept once, in order, when longer than one character.
std::vector<std::string> RemediationKeywords(std::string_view unit_title,
                                             std::string_view node_title);

// One question of the pool or a bank as a quiz question: the body's first card question may
// replace the title and type and gives the options and answer. None for an empty title or a type
// other than single_choice, multi_choice, true_false or fill_blank. `body` is the stored JSON
// text; one that does not parse counts as a body without card questions.
std::optional<ClassQuizQuestionDraft> CardBodyToDraft(std::string_view question_type,
                                                      std::string_view title, std::string_view body,
                                                      int position);

// The options of a card question: key = the text of "id" (else "A", "B", … by position), label =
// "content" (a text, or the joined "text" of its items), else "label", else the key.
std::vector<classquiz::Option> ParseCardOptions(const nlohmann::json& options);

// The stored form of a card question's standard answer: none for missing or null; texts, lists
// and objects as they are; any other value as the JSON string of its text ("2", "true").
std::optional<std::string> NormalizeStandardAnswer(const nlohmann::json& value);

// The three fixed questions about the node, at `first_position` and the two after it.
std::vector<ClassQuizQuestionDraft> RemediationTemplateQuestions(const RemediationNodeMeta& meta,
                                                                 int first_position);

struct RemediationQuizQuestions {
  std::vector<ClassQuizQuestionDraft> questions;
  // "question_pool", "question_bank" or "template"; "+template" follows the pool's or the bank's
  // label when the fixed questions completed the list.
  std::string source;
};

// Up to `wanted` questions (0 or less: 5). Never throws: a source that cannot be read is skipped.
RemediationQuizQuestions BuildRemediationQuizQuestions(Store& store, int64_t textbook_id,
                                                       std::string_view node_type, int64_t node_id,
                                                       int wanted);

}  // namespace orvella::repository
