// The experiment flow (an experiment's flow_json): items attached to its steps, among them the
// step quizzes a terminal puts to the student when a step is entered or completed. Also the usage
// records that the step events of a lesson leave on a terminal's submission: step flow quiz
// results, step hints and demonstration autoplay, each kept as a JSON array in its own column.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/classquiz/classquiz.h"

namespace orvella::experimentflow {

using Value = classquiz::Value;

inline constexpr char kTypeQuiz[] = "quiz";
inline constexpr char kTriggerOnEnter[] = "on_enter";
inline constexpr char kTriggerOnComplete[] = "on_complete";

struct Question {
  std::string id;
  std::string question_type;
  std::string title;
  std::vector<classquiz::Option> options;
  std::optional<std::string> standard_answer;  // raw JSON text; none when absent or null
  double score = 0;
  bool required = false;
};

struct Item {
  std::string id;
  std::string type;
  int64_t step_order = 0;
  int64_t sort_order = 0;
  std::string position;
  std::string content;
  std::string trigger;
  std::string title;
  std::vector<Question> questions;
};

// The items of a flow document. Empty or unreadable JSON (not an object, a key of the wrong
// type) gives none; it never fails.
std::vector<Item> Parse(std::string_view flow_json);

// Whether the item is a step quiz the server grades: type "quiz", at least one question and the
// trigger "on_enter" or "on_complete".
bool IsGradableQuiz(const Item& item);

struct Grade {
  std::optional<bool> correct;  // none for an ungraded question
  double score = 0;
  double max_score = 0;
};

// One answer (nullptr when absent) against a quiz question, by the class quiz's grader with the
// survey flag off; a "true_false" question without options takes "true" 正确 / "false" 错误.
Grade GradeQuestion(const Value* answer, const Question& q);

// Two decimals, halves away from zero.
double Round2(double v);

// ---- Usage records on a submission.

struct StepFlowQuizAnswer {
  std::string question_id;
  std::optional<Value> user_answer;  // none when absent or null
  double score = 0;
  double max_score = 0;
  std::optional<bool> correct;
};

struct StepFlowQuizUsageItem {
  std::string flow_item_id;
  int64_t step_order = 0;
  std::string trigger;
  std::string title;
  std::vector<StepFlowQuizAnswer> answers;
  double score_total = 0;
  double max_score = 0;
};

struct StepHintUsageItem {
  int64_t step_order = 0;
  bool flash_used = false;
  bool view_hint_used = false;
  double flash_deduct = 0;
  double view_deduct = 0;
};

struct DemoAutoplayUsageItem {
  std::string video_id;
  std::string video_title;  // left out when empty
  double deduct = 0;
};

// A usage column that cannot be read as a list of items.
class UsageUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading a usage column: NULL (""), empty and "null" give no items; anything but a JSON list of
// objects throws UsageUnreadable. Keys missing from an item keep their defaults.
std::vector<StepFlowQuizUsageItem> ParseStepFlowQuizUsage(std::string_view raw);
std::vector<StepHintUsageItem> ParseStepHintUsage(std::string_view raw);
std::vector<DemoAutoplayUsageItem> ParseDemoAutoplayUsage(std::string_view raw);

Value ToJSON(const StepFlowQuizAnswer& a);
Value ToJSON(const StepFlowQuizUsageItem& item);
Value ToJSON(const StepHintUsageItem& item);
Value ToJSON(const DemoAutoplayUsageItem& item);

template <class T>
std::string EncodeUsage(const std::vector<T>& items) {
  Value arr = Value::array();
  for (const T& it : items) arr.push_back(ToJSON(it));
  return arr.dump();
}

// The rounded totals of a column.
double ScoreTotal(const std::vector<StepFlowQuizUsageItem>& items);
double DeductTotal(const std::vector<StepHintUsageItem>& items);
double DeductTotal(const std::vector<DemoAutoplayUsageItem>& items);

}  // namespace orvella::experimentflow
