/*
 * Reads flow documents, grades quiz questions and converts usage columns between JSON text and
 * structs. The Read helpers fill a field in place and throw WrongType on a bad key; that exception
 * stays inside this code. Parse turns it into an empty list, while the three usage parsers run
 * under Tolerant, which turns it into UsageUnreadable. Grading copies a parsed question into the
 * class quiz's own type and passes it to that grader. The totals add up the figures stored in the
 * records and round once at the end.
 */
#include "pkg/experimentflow/experimentflow.h"

#include <cmath>

#include "pkg/text/text.h"

namespace orvella::experimentflow {
namespace {

// A key of the wrong type makes the whole document unreadable.
struct WrongType {};

// An absent key and a JSON null give the same nullptr, which is why the readers below leave the
// caller's default in place for both. The pointer leads into obj and is valid only while obj lives
// unchanged.
const Value* Find(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

void ReadText(const Value& obj, const char* key, std::string& out) {
  const Value* v = Find(obj, key);
  if (v == nullptr) return;
  if (!v->is_string()) throw WrongType{};
  out = v->get<std::string>();
}

void ReadInt(const Value& obj, const char* key, int64_t& out) {
  const Value* v = Find(obj, key);
  if (v == nullptr) return;
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return;
  }
  // A whole number written as a float is accepted: 2.0 gives 2, while 2.5 falls through to the
  // throw. The 9.2e18 limit lies just below the largest int64_t, about 9.223e18, because casting a
  // double outside the range is undefined.
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
      out = static_cast<int64_t>(d);
      return;
    }
  }
  throw WrongType{};
}

void ReadReal(const Value& obj, const char* key, double& out) {
  const Value* v = Find(obj, key);
  if (v == nullptr) return;
  if (!v->is_number()) throw WrongType{};
  out = v->get<double>();
}

void ReadBool(const Value& obj, const char* key, bool& out) {
  const Value* v = Find(obj, key);
  if (v == nullptr) return;
  if (!v->is_boolean()) throw WrongType{};
  out = v->get<bool>();
}

const Value* ReadList(const Value& obj, const char* key) {
  const Value* v = Find(obj, key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) throw WrongType{};
  return v;
}

Question ReadQuestion(const Value& v) {
  if (!v.is_object()) throw WrongType{};
  Question q;
  ReadText(v, "id", q.id);
  ReadText(v, "question_type", q.question_type);
  ReadText(v, "title", q.title);
  if (const Value* opts = ReadList(v, "options")) {
    for (const Value& o : *opts) {
      // A null option becomes an empty one and so keeps its place in the list, unlike a null
      // question, which ReadQuestion refuses as a wrong type.
      if (o.is_null()) {
        q.options.push_back({});
        continue;
      }
      if (!o.is_object()) throw WrongType{};
      classquiz::Option opt;
      ReadText(o, "key", opt.key);
      ReadText(o, "label", opt.label);
      q.options.push_back(std::move(opt));
    }
  }
  // The answer may have any JSON type, so it is kept as JSON text: the string A is stored with its
  // quotes, as "A", and not as the bare letter.
  if (const Value* sa = Find(v, "standard_answer")) q.standard_answer = sa->dump();
  ReadReal(v, "score", q.score);
  ReadBool(v, "required", q.required);
  return q;
}

Item ReadItem(const Value& v) {
  if (!v.is_object()) throw WrongType{};
  Item it;
  ReadText(v, "id", it.id);
  ReadText(v, "type", it.type);
  ReadInt(v, "step_order", it.step_order);
  ReadInt(v, "sort_order", it.sort_order);
  ReadText(v, "position", it.position);
  ReadText(v, "content", it.content);
  ReadText(v, "trigger", it.trigger);
  ReadText(v, "title", it.title);
  if (const Value* qs = ReadList(v, "questions")) {
    for (const Value& q : *qs) it.questions.push_back(ReadQuestion(q));
  }
  return it;
}

// The usage column as a list of objects; none for NULL, empty and "null".
std::vector<Value> UsageObjects(std::string_view raw) {
  const std::string trimmed = text::TrimSpace(raw);
  if (trimmed.empty() || trimmed == "null") return {};
  // With exceptions switched off, a syntax error comes back as a discarded value, so broken text
  // and a document that is not a list end in the same UsageUnreadable.
  Value doc = Value::parse(trimmed, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) throw UsageUnreadable("usage is not a JSON list");
  std::vector<Value> out;
  for (Value& v : doc) {
    if (!v.is_object()) throw UsageUnreadable("usage item is not a JSON object");
    out.push_back(std::move(v));
  }
  return out;
}

// Runs a usage parser and translates only WrongType. A UsageUnreadable thrown by UsageObjects
// passes through with its own message.
template <class F>
auto Tolerant(F&& f) {
  try {
    return f();
  } catch (const WrongType&) {
    throw UsageUnreadable("usage item has a key of the wrong type");
  }
}

}  // namespace

// One key of the wrong type in any item or question drops the whole list, including the items read
// before it, so a caller gets all items or none.
std::vector<Item> Parse(std::string_view flow_json) {
  Value doc = Value::parse(flow_json.begin(), flow_json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  try {
    std::vector<Item> items;
    if (const Value* list = ReadList(doc, "items")) {
      for (const Value& v : *list) items.push_back(ReadItem(v));
    }
    return items;
  } catch (const WrongType&) {
    return {};
  }
}

bool IsGradableQuiz(const Item& item) {
  return item.type == kTypeQuiz && !item.questions.empty() &&
         (item.trigger == kTriggerOnEnter || item.trigger == kTriggerOnComplete);
}

double Round2(double v) { return std::round(v * 100) / 100; }

Grade GradeQuestion(const Value* answer, const Question& q) {
  Grade g;
  // A negative score counts as 0, so a right answer to a question worth -1 earns 0 of 0 and never
  // lowers a total.
  g.max_score = q.score < 0 ? 0 : q.score;
  classquiz::Question cq;
  cq.question_type = q.question_type;
  cq.title = q.title;
  cq.options = q.options;
  if (cq.question_type == classquiz::kTrueFalse && cq.options.empty()) {
    cq.options = classquiz::TrueFalseOptions();
  }
  cq.standard_answer = q.standard_answer;
  cq.required = q.required;
  g.correct = classquiz::GradeQuestion(cq, answer, false);
  // An ungraded question has no value in correct and scores 0, but keeps its maximum: an essay
  // worth 4 gives 0 of 4.
  g.score = (g.correct && *g.correct) ? g.max_score : 0;
  return g;
}

// ---- Usage records.

Value ToJSON(const StepFlowQuizAnswer& a) {
  Value j{{"question_id", a.question_id}};
  // A stored null is left out just like a missing answer, since reading gives none for either.
  if (a.user_answer && !a.user_answer->is_null()) j["user_answer"] = *a.user_answer;
  j["score"] = a.score;
  j["max_score"] = a.max_score;
  // The key is written for false as well; only its absence marks an ungraded answer.
  if (a.correct) j["correct"] = *a.correct;
  return j;
}

Value ToJSON(const StepFlowQuizUsageItem& item) {
  Value answers = Value::array();
  for (const auto& a : item.answers) answers.push_back(ToJSON(a));
  return Value{{"flow_item_id", item.flow_item_id}, {"step_order", item.step_order},
               {"trigger", item.trigger},           {"title", item.title},
               {"answers", std::move(answers)},     {"score_total", item.score_total},
               {"max_score", item.max_score}};
}

Value ToJSON(const StepHintUsageItem& item) {
  return Value{{"step_order", item.step_order},
               {"flash_used", item.flash_used},
               {"view_hint_used", item.view_hint_used},
               {"flash_deduct", item.flash_deduct},
               {"view_deduct", item.view_deduct}};
}

Value ToJSON(const DemoAutoplayUsageItem& item) {
  Value j{{"video_id", item.video_id}};
  if (!item.video_title.empty()) j["video_title"] = item.video_title;
  j["deduct"] = item.deduct;
  return j;
}

std::vector<StepFlowQuizUsageItem> ParseStepFlowQuizUsage(std::string_view raw) {
  return Tolerant([&] {
    std::vector<StepFlowQuizUsageItem> out;
    for (const Value& v : UsageObjects(raw)) {
      StepFlowQuizUsageItem it;
      ReadText(v, "flow_item_id", it.flow_item_id);
      ReadInt(v, "step_order", it.step_order);
      ReadText(v, "trigger", it.trigger);
      ReadText(v, "title", it.title);
      ReadReal(v, "score_total", it.score_total);
      ReadReal(v, "max_score", it.max_score);
      if (const Value* list = ReadList(v, "answers")) {
        for (const Value& a : *list) {
          if (!a.is_object()) throw WrongType{};
          StepFlowQuizAnswer ans;
          ReadText(a, "question_id", ans.question_id);
          if (const Value* ua = Find(a, "user_answer")) ans.user_answer = *ua;
          ReadReal(a, "score", ans.score);
          ReadReal(a, "max_score", ans.max_score);
          // Presence is tested first so that an absent or null "correct" stays none. Reading
          // straight into a bool would turn an ungraded answer into a wrong one.
          if (Find(a, "correct") != nullptr) {
            bool c = false;
            ReadBool(a, "correct", c);
            ans.correct = c;
          }
          it.answers.push_back(std::move(ans));
        }
      }
      out.push_back(std::move(it));
    }
    return out;
  });
}

std::vector<StepHintUsageItem> ParseStepHintUsage(std::string_view raw) {
  return Tolerant([&] {
    std::vector<StepHintUsageItem> out;
    for (const Value& v : UsageObjects(raw)) {
      StepHintUsageItem it;
      ReadInt(v, "step_order", it.step_order);
      ReadBool(v, "flash_used", it.flash_used);
      ReadBool(v, "view_hint_used", it.view_hint_used);
      ReadReal(v, "flash_deduct", it.flash_deduct);
      ReadReal(v, "view_deduct", it.view_deduct);
      out.push_back(it);
    }
    return out;
  });
}

std::vector<DemoAutoplayUsageItem> ParseDemoAutoplayUsage(std::string_view raw) {
  return Tolerant([&] {
    std::vector<DemoAutoplayUsageItem> out;
    for (const Value& v : UsageObjects(raw)) {
      DemoAutoplayUsageItem it;
      ReadText(v, "video_id", it.video_id);
      ReadText(v, "video_title", it.video_title);
      ReadReal(v, "deduct", it.deduct);
      out.push_back(std::move(it));
    }
    return out;
  });
}

double ScoreTotal(const std::vector<StepFlowQuizUsageItem>& items) {
  double sum = 0;
  // Uses the total stored in each record and does not add up its answers again. Rounding after the
  // loop removes binary residue: 0.1 + 0.2 sums to slightly more than 0.3 and comes out as 0.3.
  for (const auto& it : items) sum += it.score_total;
  return Round2(sum);
}

double DeductTotal(const std::vector<StepHintUsageItem>& items) {
  double sum = 0;
  for (const auto& it : items) sum += it.flash_deduct + it.view_deduct;
  return Round2(sum);
}

double DeductTotal(const std::vector<DemoAutoplayUsageItem>& items) {
  double sum = 0;
  for (const auto& it : items) sum += it.deduct;
  return Round2(sum);
}

}  // namespace orvella::experimentflow
