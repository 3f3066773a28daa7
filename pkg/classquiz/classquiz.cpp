#include "pkg/classquiz/classquiz.h"

#include <algorithm>
#include <utility>

#include "pkg/text/text.h"

namespace orvella::classquiz {

namespace {

// The untrimmed rendering; `nested` values write null as "<nil>".
void RenderInto(std::string& out, const Value& v, bool nested) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      if (nested) out += "<nil>";
      return;
    case Value::value_t::string:
      out += v.get_ref<const std::string&>();
      return;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      out += text::FormatFloat(v.get<double>());
      return;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        RenderInto(out, e, true);
      }
      out += ']';
      return;
    }
    case Value::value_t::object: {
      std::vector<std::pair<std::string_view, const Value*>> members;
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "map[";
      bool first = true;
      for (const auto& [name, value] : members) {
        if (!first) out += ' ';
        first = false;
        out += name;
        out += ':';
        RenderInto(out, *value, true);
      }
      out += ']';
      return;
    }
    case Value::value_t::binary:
      return;
  }
}

const std::vector<Option>& OptionsOf(const Question& q) {
  static const std::vector<Option> kTrueFalse = TrueFalseOptions();
  if (q.options.empty() && q.question_type == classquiz::kTrueFalse) return kTrueFalse;
  return q.options;
}

std::string ResolveOptionKey(const Question& q, const Value* v) {
  std::string r = Render(v);
  if (r.empty()) return r;
  for (const Option& o : OptionsOf(q)) {
    if (r == o.key || r == o.label) return o.key;
  }
  return r;
}

std::vector<std::string> OptionKeys(const Question& q, const Value* v) {
  std::vector<std::string> out;
  if (v != nullptr && v->is_array()) {
    for (const auto& e : *v) {
      std::string k = ResolveOptionKey(q, &e);
      if (!k.empty()) out.push_back(std::move(k));
    }
    return out;
  }
  std::string k = ResolveOptionKey(q, v);
  if (!k.empty()) out.push_back(std::move(k));
  return out;
}

std::map<std::string, std::string> Blanks(const Value* v) {
  std::map<std::string, std::string> out;
  if (v == nullptr || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) out[it.key()] = Render(it.value());
  return out;
}

// The standard answer as a value; null for none, an empty text or text that is not JSON.
Value ParseStandard(const Question& q) {
  if (!q.standard_answer || q.standard_answer->empty()) return nullptr;
  Value v = Value::parse(*q.standard_answer, nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

bool IsGradedType(std::string_view t) {
  return t == kSingleChoice || t == kMultiChoice || t == kTrueFalse || t == kFillBlank;
}

bool CompareAnswer(const Question& q, const Value& standard, const Value* answer) {
  const std::string& t = q.question_type;
  if (t == kSingleChoice || t == kTrueFalse) {
    return ResolveOptionKey(q, &standard) == ResolveOptionKey(q, answer);
  }
  if (t == kMultiChoice) {
    std::vector<std::string> a = OptionKeys(q, &standard);
    std::vector<std::string> b = OptionKeys(q, answer);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
  }
  // fill_blank
  const std::map<std::string, std::string> want = Blanks(&standard);
  if (want.empty()) return Render(standard) == Render(answer);
  const std::map<std::string, std::string> got = Blanks(answer);
  for (const auto& [name, text] : want) {
    auto it = got.find(name);
    if ((it == got.end() ? std::string() : it->second) != text) return false;
  }
  return !got.empty() || !Render(answer).empty();
}

void Count(QuestionStat& st, const std::string& key) {
  for (auto& [k, n] : st.option_counts) {
    if (k == key) {
      ++n;
      return;
    }
  }
  st.option_counts.emplace_back(key, 1);
}

void Accumulate(QuestionStat& st, const Question& q, const Value* answer) {
  const std::string& t = q.question_type;
  if (t == kSingleChoice || t == kSurveySingle || t == kTrueFalse) {
    std::string k = ResolveOptionKey(q, answer);
    if (!k.empty()) Count(st, k);
  } else if (t == kMultiChoice || t == kSurveyMulti) {
    for (const std::string& k : OptionKeys(q, answer)) Count(st, k);
  } else if (t == kFillBlank) {
    const std::map<std::string, std::string> blanks = Blanks(answer);
    if (!blanks.empty()) {
      for (const auto& [name, text] : blanks) {
        if (!text.empty()) st.text_answers.push_back({text});
      }
    } else if (std::string r = Render(answer); !r.empty()) {
      st.text_answers.push_back({std::move(r)});
    }
  } else if (t == kEssay || t == kSurveyEssay) {
    if (std::string r = Render(answer); !r.empty()) st.text_answers.push_back({std::move(r)});
  }
}

template <class V>
void Set(std::vector<std::pair<std::string, V>>& list, const std::string& key, V value) {
  for (auto& [k, v] : list) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  list.emplace_back(key, std::move(value));
}

}  // namespace

std::vector<Option> TrueFalseOptions() { return {{"true", "正确"}, {"false", "错误"}}; }

bool Quiz::MatchesSeat(std::string_view seat_no) const {
  if (status != kStatusActive) return false;
  if (target_seat_nos.empty()) return true;
  const std::string seat = text::TrimSpace(seat_no);
  if (seat.empty()) return false;
  for (const std::string& t : target_seat_nos) {
    if (text::TrimSpace(t) == seat) return true;
  }
  return false;
}

std::string Render(const Value* v) {
  if (v == nullptr) return "";
  std::string out;
  RenderInto(out, *v, false);
  return text::TrimSpace(out);
}

bool IsEmptyAnswer(const Value* v) {
  if (v == nullptr || v->is_null()) return true;
  if (v->is_array() || v->is_object()) return v->empty();
  if (v->is_string()) return text::TrimSpace(v->get_ref<const std::string&>()).empty();
  if (v->is_number() || v->is_boolean()) return false;
  return Render(v).empty();
}

std::optional<bool> GradeQuestion(const Question& q, const Value* answer, bool survey) {
  if (survey || !IsGradedType(q.question_type)) return std::nullopt;
  return CompareAnswer(q, ParseStandard(q), answer);
}

Value ParseAnswers(std::string_view raw) {
  if (raw.empty()) return Value::object();
  Value v = Value::parse(raw, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return Value::object();
  auto it = v.find("answers");
  if (it != v.end() && it->is_object()) return *it;
  return v;
}

std::string WrapAnswers(const Value& answers) {
  Value doc = Value::object();
  doc["answers"] = answers.is_null() ? Value::object() : answers;
  doc["version"] = 1;
  return doc.dump();
}

Stats BuildStats(const Quiz& quiz, const std::vector<Question>& questions,
                 const std::vector<Response>& responses,
                 const std::vector<std::string>& target_seat_nos) {
  Stats out;
  out.quiz = quiz;
  for (const Response& r : responses) {
    if (r.status == kResponseSubmitted) {
      ++out.submitted_count;
    } else {
      ++out.draft_count;
    }
  }
  out.target_count = target_seat_nos.empty() ? out.submitted_count + out.draft_count
                                             : static_cast<int>(target_seat_nos.size());
  if (out.target_count >= 1) {
    out.participation_rate =
        static_cast<double>(out.submitted_count) / static_cast<double>(out.target_count) * 100.0;
  }
  const bool survey = quiz.IsSurvey();

  // Each submitted response's answers, read once.
  std::vector<Value> answers;
  for (const Response& r : responses) {
    if (r.status == kResponseSubmitted) answers.push_back(ParseAnswers(r.answers_json));
  }

  for (const Question& q : questions) {
    QuestionStat st;
    st.question_id = q.id;
    st.question_type = q.question_type;
    st.title = q.title;
    for (const Option& o : OptionsOf(q)) {
      Set(st.option_labels, o.key, o.label);
      Set(st.option_counts, o.key, 0);
    }
    const std::string name = "q" + std::to_string(q.id);
    int correct = 0;
    for (const Value& a : answers) {
      auto it = a.find(name);
      if (it == a.end() || IsEmptyAnswer(&*it)) continue;
      Accumulate(st, q, &*it);
      if (GradeQuestion(q, &*it, survey).value_or(false)) ++correct;
      ++st.response_count;
    }
    if (!survey && IsGradedType(q.question_type) && st.response_count > 0) {
      st.correct_count = correct;
      st.correct_rate = static_cast<double>(correct) / st.response_count * 100.0;
    }
    out.questions.push_back(std::move(st));
  }
  return out;
}

Quiz WithoutStandardAnswers(Quiz quiz) {
  if (quiz.IsSurvey()) return quiz;
  for (Question& q : quiz.questions) q.standard_answer.reset();
  return quiz;
}

}  // namespace orvella::classquiz
