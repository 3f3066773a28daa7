/*
 * Marks many stored answer sheets against one paper that is prepared once. The MarkingPlan
 * constructor turns each automatically marked question into a PlannedQuestion and a Rule at the
 * same index, and by_key_ leads from an answer key to those indexes. SheetAnswers::Read lists a
 * sheet's values with simdjson, or through ParseAnswers where that path gives up. MarkSheet then
 * points each question at its last stored value, and Mark compares the two as trimmed text
 * resolved to option keys. The marks point into the reader's entries, so they must be used before
 * its next Read.
 */
#include "pkg/examanswer/marking.h"

#include <algorithm>
#include <map>

// What simdjson's CMake target defines for its users; the library was built with it.
#ifndef SIMDJSON_THREADS_ENABLED
#define SIMDJSON_THREADS_ENABLED 1
#endif
#include <simdjson.h>

#include "pkg/text/text.h"
#include "pkg/text/trim_view.h"

namespace orvella::examanswer {

namespace qb = questionbankmedia;
namespace dom = simdjson::dom;

namespace {

// The trimmed plain text of a value; "<nil>" for null (GradeSheet's form of an absent answer).
std::string NormOf(const json& v) { return text::TrimSpace(qb::PlainText(v)); }

// Used for a missing answer and for a null standard answer alike, so a choice question with no
// standard answer counts an unanswered sheet as correct.
constexpr std::string_view kAbsent = "<nil>";

// Whether a key reads as `lower` once lowercased (text::ToLower, as ParseAnswers compares).
bool LowerIs(std::string_view key, std::string_view lower) {
  // A key with a byte above 0x7f goes through the general lowercasing, where its length may change
  // and the size test below would not hold.
  bool ascii = true;
  for (unsigned char c : key) ascii = ascii && c < 0x80;
  if (!ascii) return text::ToLower(key) == lower;
  if (key.size() != lower.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

// A parsed value in the compared form (questionbankmedia::Normalize of the same text's value).
json Normal(dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      json out = json::array();
      // Recurses once per level of nesting, which the parser's own depth limit bounds.
      for (dom::element c : dom::array(e)) out.push_back(Normal(c));
      return out;
    }
    case dom::element_type::OBJECT: {
      json out = json::object();
      // Assigning through the key lets the later of two equal names win. The key is copied because
      // the view belongs to the parser.
      for (dom::key_value_pair f : dom::object(e)) out[std::string(f.key)] = Normal(f.value);
      return out;
    }
    case dom::element_type::INT64:
      return json(static_cast<double>(int64_t(e)));
    case dom::element_type::UINT64:
      // Integers above the signed 64-bit range arrive here. Beyond 2^53 a double cannot hold each
      // integer, so the nearest one is kept.
      return json(static_cast<double>(uint64_t(e)));
    case dom::element_type::DOUBLE:
      return json(double(e));
    case dom::element_type::STRING:
      return json(std::string(std::string_view(e)));
    case dom::element_type::BOOL:
      return json(bool(e));
    case dom::element_type::NULL_VALUE:
      break;
  }
  return json();
}

}  // namespace

// ---- Values

AnswerValue AnswerValue::Text(std::string_view text) {
  AnswerValue v(Kind::kText);
  v.text_ = text;
  v.norm_view_ = text::TrimSpaceView(text);
  return v;
}

// Keeps the pointer, not a copy, so the value must be non-null and outlive this object.
AnswerValue AnswerValue::Other(const json* value) {
  AnswerValue v(Kind::kOther);
  v.other_ = value;
  // The text is owned here, and no view of it is stored: moving the object could move a short
  // string's characters and leave such a view dangling. Norm() makes the view on demand instead.
  v.norm_ = NormOf(*value);
  return v;
}

// ---- A sheet's answers

struct SheetAnswers::Parser {
  // Owns the parsed document, unescaped strings included. Keys and texts in entries_ view into it,
  // so the next parse makes them invalid.
  dom::parser dom;
  std::string buffer;  // the stored text with simdjson's padding behind it
};

SheetAnswers::SheetAnswers() : parser_(std::make_unique<Parser>()) {}
// Defined here because destroying the unique_ptr needs the complete Parser type, which the header
// only declares.
SheetAnswers::~SheetAnswers() = default;

void SheetAnswers::Read(std::string_view stored) {
  entries_.clear();
  // Only the count is reset, so the values in kept_ stay as slots to overwrite. After a sheet that
  // kept three values, one that keeps a single value rewrites slot 0 and leaves the other two
  // idle.
  kept_used_ = 0;
  if (stored.empty() || stored == "null") return;
  if (ReadFast(stored)) return;
  entries_.clear();
  kept_used_ = 0;
  ReadSlow(stored);
}

// The returned pointer goes into an entry, so kept_ is a deque: growing it at the end leaves
// earlier elements in place, where a vector could move them.
const json* SheetAnswers::Keep(json v) {
  if (kept_used_ < kept_.size()) {
    kept_[kept_used_] = std::move(v);
  } else {
    kept_.push_back(std::move(v));
  }
  return &kept_[kept_used_++];
}

bool SheetAnswers::ReadFast(std::string_view stored) {
  Parser& p = *parser_;
  // simdjson reads past the end of the text, so that much room must be allocated behind it. The
  // false passed to parse tells it that the padding is there and no copy is needed.
  p.buffer.reserve(stored.size() + simdjson::SIMDJSON_PADDING);
  p.buffer.assign(stored);
  dom::element root;
  if (p.dom.parse(p.buffer.data(), p.buffer.size(), false).get(root) != simdjson::SUCCESS) {
    return false;  // ParseAnswers decides (it reads unreadable text as no answers)
  }
  dom::object top;
  if (root.get_object().get(top) != simdjson::SUCCESS) return true;  // not an object: none

  // The envelope: a version that is an integer (or null) and an answers object (or null).
  bool envelope = true;
  int versions = 0;
  int answer_keys = 0;
  dom::element answers;
  bool has_answers = false;
  for (dom::key_value_pair f : top) {
    if (LowerIs(f.key, "version")) {
      ++versions;
      const dom::element_type t = f.value.type();
      if (t != dom::element_type::NULL_VALUE && t != dom::element_type::INT64 &&
          t != dom::element_type::UINT64) {
        envelope = false;
      }
    } else if (LowerIs(f.key, "answers")) {
      ++answer_keys;
      if (f.value.type() == dom::element_type::OBJECT) {
        answers = f.value;
        has_answers = true;
      } else if (f.value.type() != dom::element_type::NULL_VALUE) {
        envelope = false;
      }
    }
  }
  // Two keys of one name (case aside): which counts depends on the general library's order.
  if (versions > 1 || answer_keys > 1) return false;

  // With {"answers": null, "version": 1} there is no answers object, so the outer members
  // themselves become entries; they match no question key.
  const dom::object source = envelope && has_answers ? dom::object(answers) : top;
  for (dom::key_value_pair f : source) {
    switch (f.value.type()) {
      case dom::element_type::STRING:
        entries_.push_back({f.key, AnswerValue::Text(std::string_view(f.value))});
        break;
      case dom::element_type::NULL_VALUE:
        entries_.push_back({f.key, AnswerValue::Null()});
        break;
      default:
        entries_.push_back({f.key, AnswerValue::Other(Keep(Normal(f.value)))});
        break;
    }
  }
  return true;
}

void SheetAnswers::ReadSlow(std::string_view stored) {
  // Kept in a member because the entries below hold views of its keys and texts and pointers to
  // its values.
  slow_ = ParseAnswers(stored);
  for (const auto& [key, value] : slow_) {
    if (value.is_string()) {
      entries_.push_back({key, AnswerValue::Text(value.get_ref<const std::string&>())});
    } else if (value.is_null()) {
      entries_.push_back({key, AnswerValue::Null()});
    } else {
      entries_.push_back({key, AnswerValue::Other(&value)});
    }
  }
}

// ---- Options

OptionKeys::OptionKeys(const std::vector<qb::QuestionOption>& options) {
  options_.reserve(options.size());
  for (const auto& o : options) {
    // Matching uses the trimmed id and text, but the key stays as stored: an empty id with the
    // text " 乙 " gives the key " 乙 ", blanks included.
    options_.push_back(
        {text::TrimSpace(o.id), text::TrimSpace(o.text), o.id.empty() ? o.text : o.id});
  }
}

// The result may view into the argument, so a caller that passes a temporary must copy the result
// within the same expression.
std::string_view OptionKeys::Resolve(std::string_view answer) const {
  const std::string_view a = text::TrimSpaceView(answer);
  // A blank answer has to stop here, as Find would match it to the first option with a blank id or
  // text.
  if (a.empty()) return a;
  const int i = Find(a);
  return i < 0 ? a : key(i);
}

// Tests both fields of one option before the next. With options A: "B" and B: "x", the answer "B"
// gives index 0 and so the key "A".
int OptionKeys::Find(std::string_view trimmed) const {
  for (size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].id == trimmed || options_[i].text == trimmed) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// ---- The plan

struct MarkingPlan::Rule {
  enum class Kind { kOne, kMany, kBlanks };
  Kind kind = Kind::kOne;
  OptionKeys options;
  std::string want;                // kOne: the standard answer's key
  std::string absent;              // kOne, kMany: the key of an absent answer
  std::vector<std::string> wants;  // kMany: the standard answer's keys, sorted
  std::vector<std::pair<std::string, std::string>> blanks;  // kBlanks: expected by blank ID
};

// The items are moved in first and not changed afterwards, because each planned question keeps a
// pointer to its card inside them.
MarkingPlan::MarkingPlan(std::vector<Item> items) : items_(std::move(items)) {
  for (const Item& item : items_) {
    for (const qb::CardQuestion& q : item.body.card_questions) {
      const std::string& type = q.type == qb::kSubjective ? std::string(qb::kEssay) : q.type;
      Rule rule;
      PlannedQuestion pq;
      if (type == qb::kSingleChoice || type == qb::kTrueFalse) {
        rule.kind = Rule::Kind::kOne;
        rule.options = OptionKeys(q.options);
        const std::string std_norm =
            q.standard_answer.is_null() ? std::string(kAbsent) : NormOf(q.standard_answer);
        rule.want = rule.options.Resolve(std_norm);
        rule.absent = rule.options.Resolve(kAbsent);
      } else if (type == qb::kMultiChoice) {
        rule.kind = Rule::Kind::kMany;
        rule.options = OptionKeys(q.options);
        rule.absent = rule.options.Resolve(kAbsent);
        const json& v = q.standard_answer;
        if (v.is_array()) {
          for (const auto& e : v) {
            // Blank entries of the standard answer are dropped, so ["A", ""] wants the key of "A"
            // alone.
            const std::string n = NormOf(e);
            if (!n.empty()) rule.wants.emplace_back(rule.options.Resolve(n));
          }
        } else {
          const std::string n = v.is_null() ? std::string(kAbsent) : NormOf(v);
          if (!n.empty()) rule.wants.emplace_back(rule.options.Resolve(n));
        }
        std::sort(rule.wants.begin(), rule.wants.end());
      } else if (type == qb::kFillBlank) {
        const std::map<std::string, std::string> expected = qb::FillBlankAnswers(q);
        if (expected.empty()) continue;  // nothing to mark against
        rule.kind = Rule::Kind::kBlanks;
        for (const auto& [id, want] : expected) {
          rule.blanks.emplace_back(id, text::TrimSpace(want));
        }
        pq.units = static_cast<int>(rule.blanks.size());
      } else {
        continue;  // not marked automatically
      }
      pq.key = std::to_string(item.id) + ":" + q.id;
      pq.item_id = item.id;
      pq.question_id = q.id;
      pq.type = q.type;
      pq.title = q.title;
      pq.scoring_point_id = q.scoring_point_id;
      pq.card = &q;
      // Both lists grow together, and a question skipped above joins neither; Mark relies on one
      // index serving both.
      questions_.push_back(std::move(pq));
      rules_.push_back(std::move(rule));
    }
  }
  // Runs only once questions_ is complete. The index keys are views of the strings in it, and a
  // growing vector would move them.
  for (size_t i = 0; i < questions_.size(); ++i) {
    by_key_[questions_[i].key].push_back(static_cast<uint32_t>(i));
  }
}

MarkingPlan::~MarkingPlan() = default;

QuestionMark MarkingPlan::Mark(size_t i, const AnswerValue* value) const {
  // The index is not checked, so i must be below questions().size().
  const Rule& rule = rules_[i];
  QuestionMark m;
  switch (rule.kind) {
    case Rule::Kind::kOne: {
      const std::string_view got = value ? rule.options.Resolve(value->Norm()) : rule.absent;
      m.correct = got == rule.want;
      break;
    }
    case Rule::Kind::kMany: {
      if (value != nullptr && value->kind() == AnswerValue::Kind::kOther &&
          value->other().is_array()) {
        std::vector<std::string> got;
        // Blank entries stay in here, unlike those of the standard answer, so ["", "C"] does not
        // equal a wanted ["C"].
        for (const auto& e : value->other()) got.emplace_back(rule.options.Resolve(NormOf(e)));
        // Sorting both sides makes the order irrelevant, but repeats still count: ["A", "A"]
        // differs from ["A"].
        std::sort(got.begin(), got.end());
        m.correct = got == rule.wants;
      } else if (value == nullptr) {
        // A missing answer counts as the one key "<nil>", which fits when the standard answer is
        // null but not when it is an empty list.
        m.correct = rule.wants.size() == 1 && rule.wants[0] == rule.absent;
      } else if (value->Norm().empty()) {
        m.correct = rule.wants.empty();
      } else {
        m.correct = rule.wants.size() == 1 && rule.wants[0] == rule.options.Resolve(value->Norm());
      }
      break;
    }
    case Rule::Kind::kBlanks: {
      const bool object = value != nullptr && value->kind() == AnswerValue::Kind::kOther &&
                          value->other().is_object();
      for (size_t b = 0; b < rule.blanks.size(); ++b) {
        const auto& [id, want] = rule.blanks[b];
        bool right;
        if (object) {
          auto it = value->other().find(id);
          // A blank missing from the object reads as an empty text, while one stored as null reads
          // as "<nil>"; only the former matches an empty expected text.
          right = (it == value->other().end() ? std::string() : NormOf(*it)) == want;
        } else if (value != nullptr && rule.blanks.size() == 1) {
          right = value->Norm() == want;
        } else {
          right = want.empty();
        }
        // Blanks earn units one by one: with "10" and "欧" wanted, {"b1": " 10", "b2": "Ω"} gives
        // one unit of two and the question is not correct.
        if (right) ++m.right_units;
      }
      m.correct = m.right_units == static_cast<int>(rule.blanks.size());
      break;
    }
  }
  if (rule.kind != Rule::Kind::kBlanks && m.correct) m.right_units = 1;
  return m;
}

GivenBlanks MarkingPlan::Given(size_t i, const AnswerValue* value) const {
  const Rule& rule = rules_[i];
  GivenBlanks out;
  if (value == nullptr) return out;
  if (value->kind() == AnswerValue::Kind::kOther && value->other().is_object()) {
    // Takes each member of the object, including IDs the question does not expect.
    for (auto it = value->other().begin(); it != value->other().end(); ++it) {
      out.emplace_back(it.key(), NormOf(it.value()));
    }
  } else if (rule.blanks.size() == 1 && !value->Norm().empty()) {
    out.emplace_back(rule.blanks[0].first, std::string(value->Norm()));
  }
  return out;
}

void MarkingPlan::MarkSheet(const SheetAnswers& sheet, SheetMarks& out) const {
  const size_t n = questions_.size();
  // Resets each slot, as the caller reuses out and a question left unanswered would otherwise keep
  // the previous sheet's value.
  out.values.assign(n, nullptr);
  out.marks.resize(n);
  out.total_objective = 0;
  out.correct_count = 0;
  for (const SheetAnswers::Entry& e : sheet.entries()) {
    auto it = by_key_.find(e.key);
    if (it == by_key_.end()) continue;
    // A null still overwrites an earlier value: "B" followed by null under one key leaves the
    // question unanswered.
    const AnswerValue* v = e.value.kind() == AnswerValue::Kind::kNull ? nullptr : &e.value;
    for (uint32_t q : it->second) out.values[q] = v;
  }
  // Marking waits until the entries are read through, since a later one may replace a value.
  // Totals count units, so a choice and a two-blank question add up to 3.
  for (size_t i = 0; i < n; ++i) {
    out.marks[i] = Mark(i, out.values[i]);
    out.total_objective += questions_[i].units;
    out.correct_count += out.marks[i].right_units;
  }
}

}  // namespace orvella::examanswer
