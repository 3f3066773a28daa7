// The marking of many stored sheets against one paper, for the reports that read a task's sheets
// by the thousand: the paper's automatically marked questions prepared once (MarkingPlan: each
// question's rule, its options trimmed, its standard answer resolved, an index by answer key),
// each sheet's stored answers read once with a fast parser (SheetAnswers), then each planned
// question marked from the value under its key. Verdicts, marked units and the recorded blank
// answers are those of GradeSheet over ParseAnswers (examanswer.h); nothing is copied per sheet
// but what a caller keeps.
//
//   const MarkingPlan plan(MakeItems(...));
//   SheetAnswers sheet;  // reused: its buffers grow to the largest sheet
//   SheetMarks marks;
//   for (const std::string& stored : sheets) {
//     sheet.Read(stored);
//     plan.MarkSheet(sheet, marks);  // marks.marks[i] is the verdict of plan.questions()[i]
//   }
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pkg/examanswer/examanswer.h"

namespace orvella::examanswer {

// A stored answer value as the marking reads it: a text, null, or any other value in the form
// answers are compared in (numbers as reals, object keys sorted).
class AnswerValue {
 public:
  enum class Kind { kText, kNull, kOther };

  static AnswerValue Text(std::string_view text);
  static AnswerValue Null() { return AnswerValue(Kind::kNull); }
  static AnswerValue Other(const json* value);

  Kind kind() const { return kind_; }
  // kText: the text, unescaped.
  std::string_view text() const { return text_; }
  // kOther: the value.
  const json& other() const { return *other_; }
  // The trimmed plain text of the value (a text trimmed; another value's plain text form,
  // questionbankmedia::PlainText, trimmed): what a choice is resolved from. Not for null.
  std::string_view Norm() const { return kind_ == Kind::kText ? norm_view_ : norm_; }

 private:
  explicit AnswerValue(Kind k) : kind_(k) {}
  Kind kind_;
  std::string_view text_;
  std::string_view norm_view_;
  const json* other_ = nullptr;
  std::string norm_;
};

// One sheet's stored answers: every member of its answers object (the envelope's "answers", else
// the bare object, as ParseAnswers reads them), in stored order, repeats included (the later
// one counts). Read with simdjson; a text it cannot take as ParseAnswers would (unreadable JSON,
// an envelope key given twice) is read by ParseAnswers itself. Values stay valid until the next
// Read.
class SheetAnswers {
 public:
  SheetAnswers();
  ~SheetAnswers();
  SheetAnswers(const SheetAnswers&) = delete;
  SheetAnswers& operator=(const SheetAnswers&) = delete;

  void Read(std::string_view stored);

  struct Entry {
    std::string_view key;
    AnswerValue value;
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  bool ReadFast(std::string_view stored);
  void ReadSlow(std::string_view stored);
  const json* Keep(json v);

  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::vector<Entry> entries_;
  std::deque<json> kept_;  // the converted values of this sheet
  size_t kept_used_ = 0;
  Answers slow_;  // the answers of a sheet read by ParseAnswers
};

// The option keys of a card question prepared for many answers.
class OptionKeys {
 public:
  OptionKeys() = default;
  explicit OptionKeys(const std::vector<questionbankmedia::QuestionOption>& options);
  // questionbankmedia::ResolveOptionKey of the answer, as a view into the options or `answer`.
  std::string_view Resolve(std::string_view answer) const;
  // The index of the option an already trimmed, non-blank answer resolves to (the first whose
  // trimmed ID or text it is), else -1; key(i) is what Resolve gives for it.
  int Find(std::string_view trimmed) const;
  std::string_view key(int i) const { return options_[static_cast<size_t>(i)].key; }

 private:
  struct Option {
    std::string id;    // trimmed
    std::string text;  // trimmed
    std::string key;   // the id, else the text, untrimmed
  };
  std::vector<Option> options_;
};

// A question GradeSheet marks: a single, true/false or multiple choice, or a blank question with
// at least one expected answer.
struct PlannedQuestion {
  std::string key;  // "<item ID>:<question id>"
  int64_t item_id = 0;
  std::string question_id;
  std::string type;
  std::string title;
  std::string scoring_point_id;
  const questionbankmedia::CardQuestion* card = nullptr;  // within the plan's items
  int units = 1;  // marked units: one for a choice, one per blank
};

struct QuestionMark {
  bool correct = false;
  int right_units = 0;
};

// A sheet marked against a plan, in the plan's question order.
struct SheetMarks {
  std::vector<const AnswerValue*> values;  // null when absent or null
  std::vector<QuestionMark> marks;
  int total_objective = 0;
  int correct_count = 0;
};

// The blank answers GradeSheet records for a blank question (its user_answer): each given
// blank's trimmed text by blank ID, in ID order.
using GivenBlanks = std::vector<std::pair<std::string, std::string>>;

class MarkingPlan {
 public:
  // The items in the order the marking reads them (GradeSheet's order).
  explicit MarkingPlan(std::vector<Item> items);
  ~MarkingPlan();
  MarkingPlan(const MarkingPlan&) = delete;
  MarkingPlan& operator=(const MarkingPlan&) = delete;

  const std::vector<Item>& items() const { return items_; }
  // The marked questions in item order, then card order (a repeated key once per card question).
  const std::vector<PlannedQuestion>& questions() const { return questions_; }

  void MarkSheet(const SheetAnswers& sheet, SheetMarks& out) const;
  // The verdict of question i for the value stored under its key (null: none).
  QuestionMark Mark(size_t i, const AnswerValue* value) const;
  // For a blank question i, the blank answers GradeSheet records for the value.
  GivenBlanks Given(size_t i, const AnswerValue* value) const;

 private:
  struct Rule;
  std::vector<Item> items_;
  std::vector<PlannedQuestion> questions_;
  std::vector<Rule> rules_;
  // A hasher of its own: with the standard string hash a table of up to 20 keys is searched by
  // comparing every key in turn, and a sheet looks up each of its answers.
  struct KeyHash {
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string_view, std::vector<uint32_t>, KeyHash> by_key_;
};

}  // namespace orvella::examanswer
